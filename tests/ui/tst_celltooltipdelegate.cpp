// The whole text of an elided cell as its tool tip, in the tree views and the
// overview: names from the log are shown as the characters they are, even
// when they look like markup, and no file an image in them names is read.

#include "modeltesthelpers.h"
#include "tabwidget.h"
#include "viewtype.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace modeltest;

namespace {

// Lays a tool tip out the way Qt shows it and notes every resource (an image
// file, a style sheet) the layout asks for, handing out none of them.
class ShownToolTip : public QTextDocument
{
public:
    explicit ShownToolTip(const QString& tip)
    {
        if (!Qt::mightBeRichText(tip)) {
            text = tip;
            return;
        }
        setHtml(tip);
        (void)documentLayout()->documentSize();
        text = toPlainText();
    }

    QString text;
    QStringList loaded;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        loaded << name.toString();
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QString();
    }
};

// The tool tip the view shows for a cell of the first column made narrower
// than its text by hand, or an empty text for none.
QString toolTipAt(QTreeView* view, const QModelIndex& cell)
{
    // A hidden tip's label is deleted later, and takes the next tip's place
    // with it: it goes before the next tip is asked for.
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Narrowed only now: while events ran, the view may have fitted it again.
    view->header()->resizeSection(0, 150);
    const QPoint at = view->visualRect(cell).center();
    QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &event);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip;
}

} // namespace

class TestCellToolTipDelegate : public QObject
{
    Q_OBJECT

private:
    LogFolder dir;

    // An image a name can point at: were it read, the tip would show it.
    QString imagePath() const { return dir.filePath(QStringLiteral("picture.png")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.useAsConfigHome());
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(imagePath()));
    }

    void logTextShownAsItStands_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");

        const QString image =
            QStringLiteral("<img src=\"%1\"> Image Of Some Length").arg(imagePath());
        const QString bold = QStringLiteral("<b>x</b> Bold Of Some Length");
        const QString entity = QStringLiteral("&lt;b&gt; Entity &amp; Some Length");
        const struct
        {
            const char* view;
            int type;
        } views[] = {
            {"damage", ViewType::Damage},
            {"damage taken", ViewType::DamageTaken},
            {"overview", ViewType::Overview},
        };
        for (const auto& view : views) {
            QTest::addRow("%s, image", view.view) << view.type << image;
            QTest::addRow("%s, bold", view.view) << view.type << bold;
            QTest::addRow("%s, entity", view.view) << view.type << entity;
        }
    }

    // A player and an ability the log names with markup, in cells narrower
    // than their names: every such cell, at any depth of the view.
    void logTextShownAsItStands()
    {
        QFETCH(int, type);
        QFETCH(QString, name);

        const QByteArray player = name.toUtf8() + ",P[1@11 Marked@marked]";
        QByteArray bytes;
        for (int i = 0; i < 5; ++i) {
            bytes += hit(10.0 + i, player, kProbe, name.toUtf8() + ",Pn.m1,Phaser,,100,100");
            bytes += hit(10.5 + i, kProbe, player, name.toUtf8() + ",Pn.m2,Plasma,,40,40");
        }
        ReadLog log(dir.writeLog(QStringLiteral("marked.log"), bytes));
        log.read();
        QVERIFY(log.newest());

        TabWidget tab(type);
        tab.resize(800, 400);
        tab.setCombat(log.newest(), log.parser.get());
        QTreeView* view = tab.treeView();
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        view->expandAll();
        // The view has sized the names' column to them.
        QTRY_VERIFY(view->header()->sectionSize(0) > 150);

        QModelIndexList cells;
        const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
            for (int row = 0; row < view->model()->rowCount(parent); ++row) {
                const QModelIndex at = view->model()->index(row, 0, parent);
                if (at.data().toString() == name)
                    cells << at;
                collect(at);
            }
        };
        collect(QModelIndex());
        QVERIFY2(!cells.isEmpty(), qPrintable(dumpTree(view->model())));

        for (const QModelIndex& cell : cells) {
            const ShownToolTip shown(toolTipAt(view, cell));
            QCOMPARE(shown.loaded, QStringList());
            QCOMPARE(shown.text, name);
        }
    }
};

QTEST_MAIN(TestCellToolTipDelegate)
#include "tst_celltooltipdelegate.moc"
