// The yardstick of the window's start-up: a bare Qt Widgets window of the program's size, nothing in
// it, linked with Qt Widgets alone. startup_bench starts it beside the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(431, 470);
    window.show();
    return app.exec();
}
