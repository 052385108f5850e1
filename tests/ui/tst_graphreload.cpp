#include "combatwindowfixture.h"

#include "tabwidget.h"

#include <QTabWidget>
#include <QTreeView>
#include <qcustomplot.h>

#include <cmath>

using namespace windowtest;

// The graph drawn again and again while a reload extends the shown combat:
// every drawing reads the combat as read so far (this test also runs under
// ThreadSanitizer), and the drawing after the reload shows all of it.
class TestGraphReload : public QObject
{
    Q_OBJECT

private slots:
    void drawingDuringAReload()
    {
        WindowFixture fixture;
        QVERIFY(fixture.isValid());
        const QString source = fixture.path(QStringLiteral("source.log"));
        QVERIFY(genlog({"--combats", "1", "--players", "5", "--seconds", "900", "--seed", "12"},
                       source));
        const QByteArray log = readAll(source);
        const int cut = log.indexOf('\n', log.size() / 20) + 1;
        const QString path = fixture.path(QStringLiteral("growing.log"));
        QVERIFY(writeAll(path, log.left(cut)));
        fixture.resetSettings(path, true);
        Window window = openWindow(1);
        QVERIFY(window);

        // The overview's team row: the players' own statistics nodes, which
        // the reader extends, not display copies.
        auto* tabs = child<QTabWidget>(window.get(), "tabWidget");
        tabs->setCurrentIndex(0);
        auto* overview = qobject_cast<TabWidget*>(tabs->widget(0));
        overview->treeView()->setCurrentIndex(overview->model()->index(0, 0));
        auto* plot = child<QCustomPlot>(window.get(), "graphView");
        const double before = plot->xAxis->range().upper;
        QVERIFY(plot->graphCount() >= 1);

        QVERIFY(writeAll(path, log.mid(cut), true));
        action(window.get(), "actionReload")->trigger();
        auto* bar = child<QProgressBar>(window.get(), "progressBar");
        int drawings = 0;
        int mode = 0;
        while (!bar->isHidden()) {
            window->setGraphMode(mode);
            mode = (mode + 1) % 6;
            ++drawings;
            for (int i = 0; i < plot->graphCount(); ++i) {
                const auto data = plot->graph(i)->data();
                for (auto it = data->constBegin(); it != data->constEnd(); ++it)
                    QVERIFY(std::isfinite(it->value));
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(drawings > 0);

        window->setGraphMode(0);
        QVERIFY(plot->xAxis->range().upper > before + 600);
        QCOMPARE(int(plot->xAxis->range().upper), plot->graph(0)->data()->size());
    }
};

QTEST_MAIN(TestGraphReload)
#include "tst_graphreload.moc"
