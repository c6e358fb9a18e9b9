#include "platform/MappedSerialLibrary.h"
#include "platform/QtSerialLibrary.h"

std::unique_ptr<MappedSerialLibrary> MakeSystemSerialLibrary(PortMap map) {
    return std::make_unique<QtSerialLibrary>(std::move(map));
}
