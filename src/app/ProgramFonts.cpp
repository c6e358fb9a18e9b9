#include "app/ProgramFonts.h"

void LoadProgramFonts() {
    // fontconfig finds the CJK font that the package depends on.
}
