#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Breath");
    QMainWindow window;
    window.setWindowTitle("Breath");
    window.showMaximized();
    return app.exec();
}
