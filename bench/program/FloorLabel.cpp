// The toolkit's floor for the benchmarks: a bare window whose one-character
// label changes every 100 ms, the least a program showing a new value ten
// times a second can do with these widgets.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("0"));
    label.setWindowTitle(QStringLiteral("Floor"));
    label.resize(442, 228);
    label.show();
    int tick = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { label.setText(QString::number(++tick % 10)); });
    timer.start(100);
    return QApplication::exec();
}
