// zembra: the desktop converter.
#include "ui/application.h"

int main(int argc, char** argv) { return zembra::ui::RunApplication(argc, argv); }
