#include "Pty.h"

#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

SilentPty::SilentPty(const QString& linkPath) : link_(linkPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return;
    }
    const char* device = ptsname(master_);
    QFile::remove(link_);
    linked_ = device && symlink(device, QFile::encodeName(link_).constData()) == 0;
}

SilentPty::~SilentPty() {
    if (linked_) {
        QFile::remove(link_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}
