#pragma once

#include <QIcon>

// The main window's icon: a thermometer, drawn rather than shipped as a file.
QIcon DrawWindowIcon();
