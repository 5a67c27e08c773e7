// Drives the official JavaScript client through every backend call the desktop client makes,
// against a devserver started here. A failure means the devserver speaks the wire protocol
// differently from the hosted backend that this client library was written for.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createClient, FunctionsHttpError, isAuthApiError } from '@supabase/supabase-js';

const REPO = fileURLToPath(new URL('../../', import.meta.url));
const SEED = JSON.parse(readFileSync(join(REPO, 'devserver', 'seed.json'), 'utf8'));
const SERVER_COLUMNS = 'id, name, country, country_code, protocol, status, is_premium';

const account = (name) => ({ email: `${name}@tarvolix.test`, password: `${name}-password-1` });
const seedUser = (name) => SEED.users.find((u) => u.email === `${name}@tarvolix.test`);
const seedRows = (table, name) => SEED[table].filter((r) => r.user_id === seedUser(name).id);
let uniqueCounter = 0;
const uniqueEmail = (label) => `${label}-${process.pid}-${Date.now()}-${uniqueCounter++}@example.test`;

// --- devserver processes ------------------------------------------------------------------

const children = new Set();
// Should the run end without the after hook (an uncaught error), take the devservers along.
process.on('exit', () => { for (const child of children) child.kill('SIGKILL'); });

async function startDevserver(extraArgs = []) {
  const child = spawn('python3', ['devserver', '--port', '0', '--control', ...extraArgs], {
    cwd: REPO,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.add(child);
  child.once('exit', () => children.delete(child));
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
  const firstLine = await new Promise((resolve, reject) => {
    let buffered = '';
    const silent = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`devserver never listened:\n${stderr}`)); }, 20000);
    const onExit = (code) => {
      clearTimeout(silent);
      reject(new Error(`devserver ended (${code}) before listening:\n${stderr}`));
    };
    child.once('exit', onExit);
    child.stdout.setEncoding('utf8').on('data', function onData(text) {
      buffered += text;
      const end = buffered.indexOf('\n');
      if (end < 0) return;
      child.stdout.off('data', onData);
      child.stdout.on('data', () => {}); // keep draining so the devserver never blocks on a full pipe
      child.off('exit', onExit);
      clearTimeout(silent);
      resolve(buffered.slice(0, end));
    });
  });
  const match = /^devserver: listening on (http:\/\/127\.0\.0\.1:\d+)\/?\s*$/.exec(firstLine);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`unexpected first line from the devserver: ${JSON.stringify(firstLine)}`);
  }
  return {
    base: match[1],
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

async function control(server, path, body) {
  const response = await fetch(`${server.base}/__control/${path}`, body === undefined
    ? { method: 'GET' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(response.status, 200, `control ${path}: ${await response.clone().text()}`);
  return response.json();
}

// --- clients ------------------------------------------------------------------------------

let anonKey;
let plain; // the devserver as it starts by default: sign-up signs in at once
let confirming; // started with --confirm-email

function memoryStorage() {
  const items = new Map();
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => { items.set(key, value); },
    removeItem: (key) => { items.delete(key); },
  };
}

function newClient(server = plain, base = server.base) {
  const storage = memoryStorage();
  const client = createClient(base, anonKey, {
    auth: { storage, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'pkce' },
  });
  return { client, storage };
}

async function signedIn(name, server = plain, base = server.base) {
  const { client, storage } = newClient(server, base);
  const { data, error } = await client.auth.signInWithPassword(account(name));
  assert.equal(error, null, `sign-in of ${name}: ${error?.message}`);
  return { client, storage, user: data.user, session: data.session };
}

function jwtPart(token, index) {
  return JSON.parse(Buffer.from(token.split('.')[index], 'base64url').toString('utf8'));
}

async function functionError(promise) {
  const { data, error } = await promise;
  assert.ok(error instanceof FunctionsHttpError, `expected an HTTP error answer, got ${error?.name}: ${JSON.stringify(data)}`);
  return { status: error.context.status, body: await error.context.json() };
}

async function registerDevice(client, deviceId) {
  const { data, error } = await client.rpc('register_device', {
    p_device_id: deviceId, p_device_name: 'Mac', p_device_type: 'macos',
  });
  assert.equal(error, null, `register_device: ${error?.message}`);
  return Array.isArray(data) ? data[0] : data;
}

before(async () => {
  anonKey = execFileSync('python3', ['devserver', '--print-anon-key'], { cwd: REPO, encoding: 'utf8' }).trim();
  const started = await Promise.allSettled([startDevserver(), startDevserver(['--confirm-email'])]);
  [plain, confirming] = started.map((s) => (s.status === 'fulfilled' ? s.value : undefined));
  const failed = started.find((s) => s.status === 'rejected');
  if (failed) throw failed.reason;
});

after(async () => {
  await Promise.all([plain?.stop(), confirming?.stop()]);
});

beforeEach(async () => {
  await Promise.all([control(plain, 'reset', {}), control(confirming, 'reset', {})]);
});

// --- authentication -----------------------------------------------------------------------

describe('auth', () => {
  test('anonymous key is an HS256 JWT with the anon role', () => {
    assert.equal(jwtPart(anonKey, 0).alg, 'HS256');
    assert.equal(jwtPart(anonKey, 1).role, 'anon');
  });

  test('password sign-in stores a session for the user under the host key', async () => {
    const { client, storage, session, user } = await signedIn('demo');
    assert.equal(user.email, 'demo@tarvolix.test');
    assert.equal(user.id, seedUser('demo').id);
    assert.equal(user.user_metadata.name, 'Demo User');
    const claims = jwtPart(session.access_token, 1);
    assert.equal(jwtPart(session.access_token, 0).alg, 'HS256');
    assert.equal(claims.sub, user.id);
    assert.equal(claims.role, 'authenticated');
    assert.ok(claims.exp > Date.now() / 1000);
    assert.ok(session.refresh_token);
    assert.ok(storage.items.has('sb-127-auth-token'));
    const { data } = await client.auth.getSession();
    assert.equal(data.session.access_token, session.access_token);
  });

  test('refused sign-ins carry the backend message', async () => {
    const cases = [
      ['wrong password', { email: 'demo@tarvolix.test', password: 'not-the-password' },
        'invalid_credentials', 'Invalid login credentials'],
      ['unknown address', { email: 'nobody@tarvolix.test', password: 'whatever-1' },
        'invalid_credentials', 'Invalid login credentials'],
      ['unconfirmed address', account('unconfirmed'), 'email_not_confirmed', 'Email not confirmed'],
    ];
    for (const [label, credentials, code, message] of cases) {
      const { client, storage } = newClient();
      const { data, error } = await client.auth.signInWithPassword(credentials);
      assert.ok(isAuthApiError(error), `${label}: ${error?.name}`);
      assert.equal(error.status, 400, label);
      assert.equal(error.code, code, label);
      assert.equal(error.message, message, label);
      assert.equal(data.session, null, label);
      assert.equal(storage.items.size, 0, label);
    }
  });

  test('sign-up without confirmation answers a session and keeps the metadata', async () => {
    const { client } = newClient();
    const email = uniqueEmail('signup');
    const { data, error } = await client.auth.signUp({
      email, password: 'signup-password-1', options: { data: { name: 'New User', device_fingerprint: 'ab12cd34' } },
    });
    assert.equal(error, null, error?.message);
    assert.ok(data.session?.access_token);
    assert.equal(data.user.email, email);
    assert.deepEqual(
      { name: data.user.user_metadata.name, device_fingerprint: data.user.user_metadata.device_fingerprint },
      { name: 'New User', device_fingerprint: 'ab12cd34' });
    const { data: fetched } = await client.auth.getUser();
    assert.equal(fetched.user.id, data.user.id);

    const again = await newClient().client.auth.signUp({ email, password: 'other-password-1' });
    assert.ok(isAuthApiError(again.error), 'a second sign-up of the same address is refused');
    assert.equal(again.error.code, 'user_already_exists');
    assert.equal(again.data.session, null);
  });

  test('sign-up with confirmation answers a user without a session, and resend mails again', async () => {
    const { client, storage } = newClient(confirming);
    const email = uniqueEmail('confirm');
    const { data, error } = await client.auth.signUp({
      email, password: 'confirm-password-1', options: { data: { name: 'Pending' } },
    });
    assert.equal(error, null, error?.message);
    assert.equal(data.session, null);
    assert.equal(data.user.email, email);
    assert.ok(data.user.id);
    assert.ok(![...storage.items.keys()].includes('sb-127-auth-token'));

    const refused = await newClient(confirming).client.auth.signInWithPassword({ email, password: 'confirm-password-1' });
    assert.equal(refused.error?.message, 'Email not confirmed');

    const resent = await client.auth.resend({ type: 'signup', email });
    assert.equal(resent.error, null, resent.error?.message);
    const mails = (await control(confirming, 'outbox')).filter((m) => m.to === email);
    assert.deepEqual(mails.map((m) => m.kind), ['signup', 'signup']);
  });

  test('recovery request mails a link with the redirect address', async () => {
    const { client } = newClient();
    const redirectTo = `${plain.base}/auth`;
    const cases = [['demo@tarvolix.test', 1], ['nobody@tarvolix.test', 0]];
    for (const [email, mailCount] of cases) {
      const { error } = await client.auth.resetPasswordForEmail(email, { redirectTo });
      assert.equal(error, null, `${email}: ${error?.message}`);
      const mails = (await control(plain, 'outbox')).filter((m) => m.to === email && m.kind === 'recovery');
      assert.equal(mails.length, mailCount, email);
      for (const mail of mails) assert.equal(mail.redirect_to, redirectTo);
    }
  });

  test('user metadata update merges and replaces the session user', async () => {
    const { client } = newClient();
    const { error: signUpError } = await client.auth.signUp({
      email: uniqueEmail('rename'), password: 'rename-password-1', options: { data: { name: 'Before', device_fingerprint: 'ff00' } },
    });
    assert.equal(signUpError, null);
    const { data, error } = await client.auth.updateUser({ data: { name: 'After' } });
    assert.equal(error, null, error?.message);
    assert.equal(data.user.user_metadata.name, 'After');
    assert.equal(data.user.user_metadata.device_fingerprint, 'ff00');
    const { data: current } = await client.auth.getSession();
    assert.equal(current.session.user.user_metadata.name, 'After');
  });

  test('password update takes effect for the next sign-in', async () => {
    const { client } = await signedIn('free');
    const { error } = await client.auth.updateUser({ password: 'free-password-2' });
    assert.equal(error, null, error?.message);
    const old = await newClient().client.auth.signInWithPassword(account('free'));
    assert.equal(old.error?.message, 'Invalid login credentials');
    const fresh = await newClient().client.auth.signInWithPassword({ email: 'free@tarvolix.test', password: 'free-password-2' });
    assert.equal(fresh.error, null, fresh.error?.message);
  });

  test('e-mail update stays pending until confirmed and mails the new address', async () => {
    const { client } = await signedIn('free');
    const newEmail = uniqueEmail('moved');
    const { data, error } = await client.auth.updateUser({ email: newEmail });
    assert.equal(error, null, error?.message);
    assert.equal(data.user.email, 'free@tarvolix.test');
    assert.equal(data.user.new_email, newEmail);
    const mails = (await control(plain, 'outbox')).filter((m) => m.kind === 'email_change');
    assert.ok(mails.some((m) => m.to === newEmail), JSON.stringify(mails));
  });

  test('local sign-out removes the session and revokes its refresh token', async () => {
    const { client, storage, session } = await signedIn('demo');
    const { error } = await client.auth.signOut({ scope: 'local' });
    assert.equal(error, null, error?.message);
    assert.equal(storage.items.has('sb-127-auth-token'), false);
    assert.equal((await client.auth.getSession()).data.session, null);
    const calls = await control(plain, 'calls');
    assert.ok(calls.some((c) => c.method === 'POST' && c.route === '/auth/v1/logout' && /scope=local/.test(c.query)),
      JSON.stringify(calls.slice(-3)));
    const reuse = await newClient().client.auth.refreshSession({ refresh_token: session.refresh_token });
    assert.ok(isAuthApiError(reuse.error), 'a signed-out refresh token is refused');
  });

  test('refresh grant answers a new session for the same user', async () => {
    const { client, session, user } = await signedIn('demo');
    const { data, error } = await client.auth.refreshSession();
    assert.equal(error, null, error?.message);
    assert.equal(data.user.id, user.id);
    assert.notEqual(data.session.refresh_token, session.refresh_token);
    const { data: current } = await client.auth.getSession();
    assert.equal(current.session.refresh_token, data.session.refresh_token);
    const { error: readError } = await client.from('servers').select('id').limit(1);
    assert.equal(readError, null);
  });
});

// --- tables and views ---------------------------------------------------------------------

function assertOrdered(rows, key, direction) {
  const values = rows.map((r) => r[key]);
  const present = values.filter((v) => v !== null && v !== undefined);
  assert.deepEqual(values.slice(0, present.length), present, `${key}: nulls last`);
  const sorted = [...present].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  assert.deepEqual(present, direction === 'asc' ? sorted : sorted.reverse(), `${key} ${direction}`);
}

describe('tables', () => {
  test('servers with a column list, ordered by country, through both base URLs', async () => {
    for (const base of [plain.base, `${plain.base}/api`]) {
      const { client } = await signedIn('demo', plain, base);
      const { data, error } = await client.from('servers').select(SERVER_COLUMNS)
        .order('country', { ascending: true, nullsFirst: false });
      assert.equal(error, null, `${base}: ${error?.message}`);
      assert.equal(data.length, SEED.servers.length, base);
      for (const row of data) assert.deepEqual(Object.keys(row).sort(), SERVER_COLUMNS.split(', ').sort());
      assertOrdered(data, 'country', 'asc');
      assert.equal(typeof data[0].is_premium, 'boolean');
    }
  });

  test('active plans, cheapest first, readable with the anonymous key alone', async () => {
    const { client } = newClient();
    const { data, error } = await client.from('plans').select('*').eq('is_active', true)
      .order('price', { ascending: true, nullsFirst: false });
    assert.equal(error, null, error?.message);
    assert.deepEqual(data.map((p) => p.id), SEED.plans.filter((p) => p.is_active)
      .sort((a, b) => Number(a.price) - Number(b.price)).map((p) => p.id));
    for (const plan of data) assert.equal(plan.is_active, true);
  });

  test('per-user views answer the signed-in user\'s row or none', async () => {
    const now = Date.now();
    const cases = [
      ['my_entitlement', 'free', (row) => Date.parse(row.expires_at) > now],
      ['my_entitlement', 'expired', (row) => Date.parse(row.expires_at) < now],
      ['my_entitlement', 'noplan', null],
      ['my_active_subscription', 'demo', (row) => Date.parse(row.expires_at) > now],
      ['my_active_subscription', 'free', null],
    ];
    for (const [view, name, check] of cases) {
      const { client } = await signedIn(name);
      const { data, error } = await client.from(view).select('*').maybeSingle();
      assert.equal(error, null, `${view} as ${name}: ${error?.message}`);
      if (check === null) assert.equal(data, null, `${view} as ${name}`);
      else assert.ok(data && check(data), `${view} as ${name}: ${JSON.stringify(data)}`);
    }
  });

  test('subscriptions with the embedded plan, newest active first', async () => {
    const { client, user } = await signedIn('demo');
    const { data, error } = await client.from('subscriptions').select('*, plan:plans(*)')
      .eq('user_id', user.id).eq('status', 'active')
      .order('created_at', { ascending: false, nullsFirst: false }).limit(1);
    assert.equal(error, null, error?.message);
    assert.equal(data.length, 1);
    assert.equal(data[0].status, 'active');
    assert.equal(data[0].plan.id, data[0].plan_id);
    assert.equal(data[0].plan.name, SEED.plans.find((p) => p.id === data[0].plan_id).name);

    const { data: others } = await client.from('subscriptions').select('*').eq('user_id', seedUser('full').id);
    assert.deepEqual(others, [], 'another user\'s rows stay hidden');
  });

  test('orders in pages of 20, newest first, with an exact count', async () => {
    const { client, user } = await signedIn('demo');
    const total = seedRows('orders', 'demo').length;
    const page = (offset) => client.from('orders').select('*').eq('user_id', user.id)
      .order('created_at', { ascending: false, nullsFirst: false }).range(offset, offset + 19);
    const first = await page(0);
    const second = await page(20);
    assert.equal(first.error, null, first.error?.message);
    assert.equal(first.data.length, Math.min(20, total));
    assert.equal(second.data.length, total - 20);
    const all = [...first.data, ...second.data];
    assertOrdered(all, 'created_at', 'desc');
    assert.equal(new Set(all.map((o) => o.id)).size, total);
    for (const order of all) assert.equal(order.user_id, user.id);

    const counted = await client.from('orders').select('*', { count: 'exact', head: true }).eq('user_id', user.id);
    assert.equal(counted.error, null, counted.error?.message);
    assert.equal(counted.count, total);
    assert.equal(counted.data, null);

    const one = await client.from('orders').select('status').eq('out_trade_no', first.data[0].out_trade_no).maybeSingle();
    assert.deepEqual(one.data, { status: first.data[0].status });
  });

  test('single and maybe-single reads with zero, one and many rows', async () => {
    const { client, user } = await signedIn('demo');
    const cases = [
      ['single, one row', (q) => q.eq('out_trade_no', 'TVDEMO0001').single(), 'row'],
      ['single, no row', (q) => q.eq('out_trade_no', 'NO-SUCH-ORDER').single(), 'PGRST116'],
      ['single, many rows', (q) => q.eq('user_id', user.id).single(), 'PGRST116'],
      ['maybe-single, no row', (q) => q.eq('out_trade_no', 'NO-SUCH-ORDER').maybeSingle(), null],
      ['maybe-single, many rows', (q) => q.eq('user_id', user.id).maybeSingle(), 'PGRST116'],
    ];
    for (const [label, finish, expected] of cases) {
      const { data, error } = await finish(client.from('orders').select('*'));
      if (expected === 'row') {
        assert.equal(error, null, label);
        assert.equal(data.out_trade_no, 'TVDEMO0001', label);
      } else if (expected === null) {
        assert.deepEqual([data, error], [null, null], label);
      } else {
        assert.equal(error?.code, expected, `${label}: ${JSON.stringify(error)}`);
        assert.equal(data, null, label);
        assert.ok(error.message, label);
      }
    }
  });

  test('proxy subscription of the signed-in user, or none', async () => {
    const cases = [['demo', true], ['full', false], ['free', null]];
    for (const [name, enabled] of cases) {
      const { client, user } = await signedIn(name);
      const { data, error } = await client.from('proxy_subscriptions').select('*').eq('user_id', user.id).maybeSingle();
      assert.equal(error, null, `${name}: ${error?.message}`);
      assert.equal(enabled === null ? data : data.enabled, enabled, name);
      if (enabled) assert.equal(typeof data.token, 'string');
    }
  });

  test('devices list and delete only the user\'s own rows', async () => {
    const { client, user } = await signedIn('demo');
    const list = () => client.from('devices').select('*').eq('user_id', user.id)
      .order('last_connected_at', { ascending: false, nullsFirst: false })
      .order('created_at', { ascending: false, nullsFirst: false });
    const before = await list();
    assert.equal(before.error, null, before.error?.message);
    assert.equal(before.data.length, seedRows('devices', 'demo').length);
    assertOrdered(before.data, 'last_connected_at', 'desc');

    const fullDevice = seedRows('devices', 'full')[0];
    const cases = [
      ['own device', { id: before.data[0].id, user_id: user.id }],
      ['no such device', { id: 'e0000000-0000-4000-8000-00000000ffff', user_id: user.id }],
      ['another user\'s device', { id: fullDevice.id }],
    ];
    for (const [label, filters] of cases) {
      let query = client.from('devices').delete();
      for (const [column, value] of Object.entries(filters)) query = query.eq(column, value);
      const { error, status } = await query;
      assert.equal(error, null, `${label}: ${error?.message}`);
      assert.ok(status >= 200 && status < 300, `${label}: ${status}`);
    }
    const afterwards = await list();
    assert.deepEqual(afterwards.data.map((d) => d.id), before.data.slice(1).map((d) => d.id));
    const { client: fullClient } = await signedIn('full');
    const { data: kept } = await fullClient.from('devices').select('id').eq('id', fullDevice.id);
    assert.equal(kept.length, 1, 'another user\'s device survives');
  });
});

// --- database functions -------------------------------------------------------------------

describe('rpc', () => {
  test('register_device answers a status row for every case', async () => {
    const demoDevice = seedRows('devices', 'demo')[0].device_id;
    const cases = [
      ['new device of a paid account', 'demo', `conformance-${process.pid}-a`, 'ok'],
      ['known device again', 'demo', demoDevice, 'ok'],
      ['device limit reached', 'full', `conformance-${process.pid}-b`, 'device_limit'],
      ['device of another account', 'free', demoDevice, 'device_conflict'],
      ['no plan and no free time', 'noplan', `conformance-${process.pid}-c`, 'no_subscription'],
      ['empty device id', 'demo', '', 'invalid_request'],
      ['signed out', null, `conformance-${process.pid}-d`, 'not_authenticated'],
    ];
    for (const [label, name, deviceId, status] of cases) {
      const { client } = name ? await signedIn(name) : newClient();
      const row = await registerDevice(client, deviceId);
      assert.equal(row?.status, status, `${label}: ${JSON.stringify(row)}`);
      if (status === 'ok') assert.ok(String(row.created_device_id ?? '').length > 0, label);
    }
  });

  test('the same device registered twice keeps one id; mark_device_connected stamps it', async () => {
    const { client, user } = await signedIn('demo');
    const deviceId = `conformance-${process.pid}-mark`;
    const first = await registerDevice(client, deviceId);
    const second = await registerDevice(client, deviceId);
    assert.equal(String(second.created_device_id), String(first.created_device_id));
    const { error } = await client.rpc('mark_device_connected', { p_device_id: deviceId });
    assert.equal(error, null, error?.message);
    const { data } = await client.from('devices').select('*').eq('user_id', user.id)
      .order('last_connected_at', { ascending: false, nullsFirst: false });
    assert.equal(String(data[0].id), String(first.created_device_id), 'the stamped device sorts first');
    assert.ok(data[0].last_connected_at);
  });
});

// --- server-side functions ----------------------------------------------------------------

describe('functions', () => {
  // Registers the device first, as the client does, and asks for a profile for it.
  async function profileRequest(name, serverId, deviceOverride) {
    const { client } = name ? await signedIn(name) : newClient();
    let deviceId = `conformance-${process.pid}-${name}`;
    if (name && !deviceOverride) {
      const row = await registerDevice(client, deviceId);
      assert.equal(row.status, 'ok', `registration of ${name}: ${JSON.stringify(row)}`);
      deviceId = String(row.created_device_id);
    }
    return client.functions.invoke('vpn-config', {
      body: { server_id: serverId, device_id: deviceOverride ?? deviceId, device_name: 'Mac', device_type: 'macos' },
    });
  }

  test('vpn-config issues a profile with credentials', async () => {
    const { data, error } = await profileRequest('demo', 'jp-tyo-1');
    assert.equal(error, null, error?.message);
    const config = data.openvpn?.config ?? data.config ?? data.ovpn_config;
    assert.match(config, /^remote /m);
    assert.match(config, /^auth-user-pass\s*$/m);
    assert.ok(data.openvpn?.username ?? data.username);
    assert.ok(data.openvpn?.password ?? data.password);
    assert.equal(data.server?.id ?? data.server_id, 'jp-tyo-1');
  });

  test('vpn-config refuses with an error body naming the cause', async () => {
    const demoDeviceRow = seedRows('devices', 'demo')[0].id;
    const cases = [
      ['signed out', null, 'hk-1', undefined, 401, 'not_authenticated'],
      ['free tier, premium location', 'free', 'jp-tyo-1', undefined, null, 'premium_node_required'],
      ['free time used up', 'expired', 'hk-1', undefined, null, 'no_entitlement'],
      ['disabled account', 'disabled', 'hk-1', undefined, null, 'account_disabled'],
      ['device of another account', 'free', 'hk-1', demoDeviceRow, null, 'device_conflict'],
      ['server full', 'demo', 'jp-osa-1', undefined, null, 'pool_exhausted'],
      ['server offline', 'demo', 'au-syd-1', undefined, null, 'server_unavailable'],
      ['no such server', 'demo', 'xx-none-1', undefined, 404, 'server_unavailable'],
    ];
    for (const [label, name, serverId, deviceOverride, status, code] of cases) {
      const answer = await functionError(profileRequest(name, serverId, deviceOverride));
      assert.equal(answer.body.code ?? answer.body.status, code, `${label}: ${JSON.stringify(answer)}`);
      assert.ok(answer.status >= 400, `${label}: ${answer.status}`);
      if (status !== null) assert.equal(answer.status, status, label);
      assert.equal(typeof (answer.body.message ?? answer.body.error), 'string', label);
    }
  });

  test('create-checkout answers a payment page and an order number the user can read', async () => {
    const { client } = await signedIn('free');
    const { data, error } = await client.functions.invoke('create-checkout', { body: { plan_id: 'basic-monthly' } });
    assert.equal(error, null, error?.message);
    assert.ok(new URL(data.url).protocol.startsWith('http'));
    assert.equal(typeof data.out_trade_no, 'string');
    const order = await client.from('orders').select('status').eq('out_trade_no', data.out_trade_no).maybeSingle();
    assert.equal(order.error, null);
    assert.equal(order.data.status, 'pending');
  });

  test('create-checkout refusals are HTTP errors with a JSON body', async () => {
    const cases = [
      ['signed out', null, 'basic-monthly', 401],
      ['unknown plan', 'free', 'no-such-plan', null],
      ['inactive plan', 'free', 'weekly-pass', null],
    ];
    for (const [label, name, planId, status] of cases) {
      const { client } = name ? await signedIn(name) : newClient();
      const answer = await functionError(client.functions.invoke('create-checkout', { body: { plan_id: planId } }));
      assert.ok(answer.status >= 400 && answer.status < 500, `${label}: ${answer.status}`);
      if (status !== null) assert.equal(answer.status, status, label);
      assert.equal(typeof (answer.body.message ?? answer.body.error), 'string', `${label}: ${JSON.stringify(answer.body)}`);
    }
  });

  test('an injected status reaches the caller as the function\'s HTTP error', async () => {
    await control(plain, 'fault', {
      path: '/functions/v1/create-checkout', status: 404, body: '{"message":"not deployed"}', times: 1,
    });
    const { client } = await signedIn('free');
    const answer = await functionError(client.functions.invoke('create-checkout', { body: { plan_id: 'basic-monthly' } }));
    assert.deepEqual(answer, { status: 404, body: { message: 'not deployed' } });
  });
});
