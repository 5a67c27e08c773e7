/* An openvpn plugin that only leaves a mark: loading it creates "<this file>.loaded". The
   hostile-profile test copies it under two names, one a profile must never load and one the
   test loads itself to prove openvpn got as far as loading plugins. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

static void mark(void)
{
    Dl_info info;
    if (!dladdr((void *)mark, &info) || !info.dli_fname)
        return;
    char path[4096];
    if (snprintf(path, sizeof path, "%s.loaded", info.dli_fname) >= (int)sizeof path)
        return;
    FILE *file = fopen(path, "w");
    if (file)
        fclose(file);
}

__attribute__((constructor)) static void onLoad(void)
{
    mark();
}

int openvpn_plugin_open_v1(unsigned int *typeMask, const char *argv[], const char *envp[])
{
    (void)argv;
    (void)envp;
    *typeMask = 0;
    return 1;
}

void openvpn_plugin_close_v1(int handle)
{
    (void)handle;
}

int openvpn_plugin_func_v1(int handle, const int type, const char *argv[], const char *envp[])
{
    (void)handle;
    (void)type;
    (void)argv;
    (void)envp;
    return 0;
}
