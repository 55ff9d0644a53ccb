#include "tunnel/server_address.h"

#include <QString>

#include <cstdio>

// Prints the IPv4 addresses lookupIPv4 finds for its one argument, one a line: tst_server_address runs it
// where the name service is the test's own.
int main(int argc, char **argv) {
    if (argc != 2) return 2;
    for (const QString &address : lookupIPv4(QString::fromLocal8Bit(argv[1])))
        std::printf("%s\n", address.toLatin1().constData());
    return 0;
}
