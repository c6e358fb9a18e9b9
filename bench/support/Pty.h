#pragma once

#include <QString>

// A pseudo-terminal with nothing behind it: its device opens like a serial
// port and stays silent. A link at `linkPath` names it, as the port map would
// name an adapter; the master side is held so the line never hangs up.
class SilentPty {
public:
    explicit SilentPty(const QString& linkPath);
    ~SilentPty();
    SilentPty(const SilentPty&) = delete;
    SilentPty& operator=(const SilentPty&) = delete;

    bool ok() const { return master_ >= 0 && linked_; }
    const QString& link() const { return link_; }

private:
    int master_ = -1;
    bool linked_ = false;
    QString link_;
};
