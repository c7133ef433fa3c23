// A test helper for the end-to-end drop: a small window that starts a drag of the file URLs given
// on its command line when its mouse button goes down, prints the drop's result ("dropped" or
// "refused") and ends. xdotool moves the pointer, holding the button, onto the drop well.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>
class DragSource : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : QLabel(QStringLiteral("drag me")), mUrls(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag-source")); setAlignment(Qt::AlignCenter); setFixedSize(160, 80);
    }
protected:
    void mousePressEvent(QMouseEvent *) override {
        if (mStarted) return;
        mStarted = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(mUrls);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("%s\n", result == Qt::IgnoreAction ? "refused" : "dropped");
        std::fflush(stdout);
        QApplication::quit();
    }
private:
    QList<QUrl> mUrls; bool mStarted = false;
};
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource source(urls); source.move(700, 500); source.show();
    return app.exec();
}
