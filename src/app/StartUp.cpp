#include "app/StartUp.h"

#include "app/frmSplash.h"

bool SplashTimerOn = false;

void Main(SplashServices services) {
    SplashTimerOn = true;
    auto* splash = new frmSplash(std::move(services));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    splash->activateWindow();
}
