#include "app/qt/MainUnit.h"

#include "acquisition/StandardDescriptors.h"
#include "qtstart/ToolkitStart.h"
#include <Version.h>

#include <QApplication>

#include <clocale>

int main(int, char* argv[])
{
    // A closed standard error would be taken by the display's socket, and the
    // toolkit's first warning would then be written into the X connection.
    pellomir::FillClosedStandardDescriptors();

    // Board names and numbers follow the user's locale (the toolkit would
    // set it too; the core's text code relies on it).
    std::setlocale(LC_ALL, "");

    if (pellomir::DisplayMissing()) {
        pellomir::ToolkitStart::SayNoDisplay("pellomir", "the window");
        return 1;
    }

    // The program takes no command line: the toolkit sees the program's name
    // alone, so its own options (-reverse, -style, -platform ...) do nothing.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    pellomir::ToolkitStart start("pellomir", "the window");
    QApplication application(toolkitArgc, toolkitArgv);
    start.Started();
    QApplication::setApplicationVersion(QStringLiteral(PELLOMIR_VERSION));

    pellomir::TMainForm form;
    pellomir::MainForm = &form;
    form.show();
    return QApplication::exec();
}
