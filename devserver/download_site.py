"""The download site: endpoint list, version manifest, installers, the /auth page,
the payment page and proxy subscription links."""

import html
import json

from . import rules
from .web import Response, html_response, json_response, redirect

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<style>body{{font-family:sans-serif;background:#10131a;color:#e8eaf0;max-width:34rem;margin:3rem auto;padding:0 1rem}}
button,input{{font-size:1rem;padding:.5rem 1rem;margin:.25rem 0}} .box{{background:#1b2030;padding:1rem 1.5rem;border-radius:12px}}
</style></head><body><div class="box">{body}</div></body></html>"""


def page(status, title, body):
    return html_response(status, PAGE.format(title=html.escape(title), body=body))


def endpoints(app, request):
    return json_response(200, {"endpoints": [{"url": f"{app.site_url}/api"}, {"url": app.site_url}]})


def version_manifest(app, request):
    base = app.settings.release_url_base or app.site_url
    manifest = {platform: {"version": entry["version"], "url": f"{base}/downloads/{entry['filename']}",
                           "sha256": entry["sha256"], "bytes": len(entry["content"])}
                for platform, entry in app.release.items()}
    return json_response(200, manifest)


def download(app, request):
    name = request.route[len("/downloads/"):]
    for entry in app.release.values():
        if entry["filename"] == name:
            return Response(200, entry["content"], "application/octet-stream",
                            {"Content-Disposition": f'attachment; filename="{name}"'})
    return page(404, "Not found", "<p>No such file.</p>")


def index(app, request):
    rows = "".join(f'<li><a href="/downloads/{html.escape(e["filename"])}">{html.escape(e["filename"])}</a></li>'
                   for e in app.release.values())
    return page(200, "Tarvolix VPN", f"<h1>Tarvolix VPN</h1><p>Development download site.</p><ul>{rows}</ul>")


AUTH_SCRIPT = """
const params = new URLSearchParams(location.hash.slice(1) || location.search.slice(1));
const out = document.getElementById('out');
const say = (text) => { out.textContent = text; };
if (params.get('error_description')) {
  say(params.get('error_description'));
} else if (params.get('type') === 'recovery' && params.get('access_token')) {
  document.getElementById('reset').hidden = false;
  say('Choose a new password.');
  document.getElementById('reset').addEventListener('submit', async (event) => {
    event.preventDefault();
    const answer = await fetch(API + '/auth/v1/user', {method: 'PUT', headers: {
      'apikey': ANON_KEY, 'Authorization': 'Bearer ' + params.get('access_token'),
      'Content-Type': 'application/json'}, body: JSON.stringify({password: document.getElementById('pw').value})});
    const body = await answer.json().catch(() => ({}));
    say(answer.ok ? 'Your password has been changed. You can sign in in the app now.' : (body.msg || 'That did not work.'));
  });
} else if (params.get('type') === 'signup' || params.get('code')) {
  say('Your e-mail address is confirmed. You can sign in in the app now.');
} else if (params.get('type') === 'email_change') {
  say('Your new e-mail address is confirmed.');
} else {
  say('Open this page from the link in your e-mail.');
}
"""


def auth_page(app, request):
    body = ('<h1>Tarvolix VPN</h1><p id="out"></p>'
            '<form id="reset" hidden><input id="pw" type="password" minlength="6" placeholder="New password" required>'
            '<br><button type="submit">Set password</button></form>'
            f"<script>const API = {json.dumps(app.site_url + '/api')}; const ANON_KEY = {json.dumps(app.anon_key)};"
            f"{AUTH_SCRIPT}</script>")
    return page(200, "Tarvolix VPN account", body)


def pay_page(app, request):
    parts = request.route.strip("/").split("/")  # pay, <out_trade_no>[, action]
    out_trade_no = parts[1] if len(parts) > 1 else ""
    if request.method == "POST" and len(parts) == 3 and parts[2] in rules.PAY_ACTIONS:
        order, error = rules.settle_order(app, out_trade_no, parts[2])
        if order is None:
            return page(404, "Unknown order", "<p>There is no such order.</p>")
        if error:
            return page(409, "Order closed", f"<p>{html.escape(error)}</p>")
        return redirect(f"/pay/{out_trade_no}")
    if request.method != "GET" or len(parts) != 2:
        return page(404, "Not found", "<p>Not found.</p>")
    order = app.store.one("orders", {"out_trade_no": out_trade_no})
    if order is None:
        return page(404, "Unknown order", "<p>There is no such order.</p>")
    esc = html.escape
    summary = (f"<h1>Tarvolix VPN checkout</h1><p>Order <code>{esc(order['out_trade_no'])}</code></p>"
               f"<p>{esc(order['plan_name'] or '')} — {esc(str(order['amount']))} {esc(order['currency'] or 'CNY')}</p>"
               f'<p>Status: <strong id="status">{esc(order["status"])}</strong></p>')
    if order["status"] == "pending":
        summary += "".join(
            f'<form method="post" action="/pay/{esc(out_trade_no)}/{action}" style="display:inline">'
            f'<button type="submit" name="action" value="{action}">{label}</button></form> '
            for action, label in (("pay", "Pay"), ("fail", "Fail"), ("cancel", "Cancel")))
    else:
        summary += "<p>You can close this page and return to the app.</p>"
    return page(200, "Checkout", summary)


def proxy_subscription(app, request):
    text = rules.proxy_subscription_text(app, request.route[len("/sub/"):])
    if text is None:
        return Response(404, "This subscription link is not active.\n", "text/plain; charset=utf-8")
    return Response(200, text, "text/plain; charset=utf-8")


def route(path):
    """The handler for a download-site path, or None."""
    if path in ("/", "/index.html"):
        return index
    if path == "/endpoints.json":
        return endpoints
    if path == "/version.json":
        return version_manifest
    if path in ("/auth", "/auth/"):
        return auth_page
    if path.startswith("/downloads/"):
        return download
    if path.startswith("/pay/"):
        return pay_page
    if path.startswith("/sub/"):
        return proxy_subscription
    return None
