#include "StartUp.h"

#include "frmSplash.h"

bool SplashTimerOn = false;

void Main(SplashServices services) {
    SplashTimerOn = true;
    auto* splash = new frmSplash(std::move(services));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    // A shown form becomes the active window; some window managers leave a
    // splash-type window unfocused unless it is asked for.
    splash->activateWindow();
}
