/*
 * Starts the Qt application and shows the main form, published through the global pointer while
 * the event loop runs.
 */
#include "MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    pellomir::TMainForm form;
    pellomir::MainForm = &form;
    form.show();
    return QApplication::exec();
}
