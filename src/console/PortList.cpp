#include "console/PortList.h"

void PortList::showPopup() {
    emit opening();
    QComboBox::showPopup();
}
