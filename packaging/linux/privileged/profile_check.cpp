// Run by root's helper on its own copy of a configuration before openvpn gets it: the same
// allow-list the client applied, so that a caller of the helper that is not the client (polkit
// keeps the grant for a few minutes) cannot hand root's openvpn anything else.
//   profile-check CONFIG AUTH_PATH   exit 0: allowed; 1: refused (why, on stderr); 2: unreadable
#include "vpn/openvpn_profile.h"

#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: profile-check CONFIG AUTH_PATH\n", stderr);
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "profile-check: %s\n", qPrintable(file.errorString()));
        return 2;
    }
    const QString reason = refusedForRoot(file.read(4 * 1024 * 1024), QFile::decodeName(argv[2]));
    if (reason.isEmpty())
        return 0;
    std::fprintf(stderr, "profile-check: %s\n", qPrintable(reason));
    return 1;
}
