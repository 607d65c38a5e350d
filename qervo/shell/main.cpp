#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QERVO");
    QMainWindow window;
    window.setWindowTitle("QERVO");
    window.showMaximized();
    return app.exec();
}
