// The yardsticks of the window's start-up, linked with Qt Widgets alone: a bare Qt window of the
// program's size with nothing in it, and ("text") the same window showing one line of text in Qt's
// default font, which is what any window with text pays for fonts before it shows. startup_bench
// starts them beside the program.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(431, 470);
    if (argc > 1 && std::strcmp(argv[1], "text") == 0) {
        auto* label = new QLabel(QStringLiteral("Программа настройки тахографа"), &window);
        label->move(8, 8);
        label->adjustSize();
    }
    window.show();
    return app.exec();
}
