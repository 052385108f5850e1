/*
 * Builds a frameless, always-on-top overlay window that lists the players of one combat, ranked by
 * damage per active second. Each rebuild (onReload, run at construction and by setCombat) removes
 * the previous label rows. It then copies the title, names and rates out of the combat, under the
 * parser's lock when a parser is given, and sorts them, trims them to the configured limit and
 * lays out fresh labels. The rows map ties each shown entity to its value label, so clearRows can
 * take every row out of the form. Painting fills the window with black at backgroundAlpha, and
 * mouse presses and moves drag the window while writing each new position to the config.
 */
#include "overlaywidget.h"

#include "abilitycomposite.h"
#include "clientconfig.h"
#include "combat.h"
#include "entity.h"
#include "mtime.h"
#include "numbertext.h"
#include "parserlock.h"

#include <QElapsedTimer>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Ui_OverlayWidget
{
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* lblInfo = nullptr;
    QFormLayout* formLayout = nullptr;
};

namespace {

// Rounds each coordinate to the nearest whole pixel, halves upward.
QPoint roundedPoint(const QPointF& point)
{
    return QPoint(static_cast<int>(std::floor(point.x() + 0.5)),
                  static_cast<int>(std::floor(point.y() + 0.5)));
}

// Damage per active second; activity within one whole second counts as one second.
double overlayRate(const Entity* entity, const AbilityComposite* root)
{
    const std::vector<AbilityComponent*> categories = root->children();
    const int damage = static_cast<int>(AbilityCategory::OutgoingDamage);
    // Returns 0 when the tree has no child at the outgoing-damage index or that child is null.
    if (static_cast<int>(categories.size()) <= damage || categories[damage] == nullptr)
        return 0;
    // When the whole seconds of start and end are equal, say both 10, the divisor stays 1, so 3000
    // damage yields a rate of 3000.
    double seconds = 1;
    if (entity->endTime().seconds() > entity->startTime().seconds())
        seconds = entity->endTime().secondsSince(entity->startTime());
    return categories[damage]->magnitude() / seconds;
}

// A hand-edited store can hold any point; the window must stay on the screens,
// and coordinates near the int range overflow where Qt adds the size to them.
QPoint onScreen(const QPoint& position, const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QPoint(0, 0);
    const QRect area = screen->virtualGeometry();
    // The std::max keeps each upper bound at or above the lower one, as qBound needs, so a window
    // larger than the screens is pinned to the left or top edge. For example, an area of 0..1919
    // and a width of 200 allow x from 0 to 1720, so a stored x of 5000 becomes 1720.
    return QPoint(
        qBound(area.left(), position.x(), std::max(area.left(), area.right() + 1 - size.width())),
        qBound(area.top(), position.y(), std::max(area.top(), area.bottom() + 1 - size.height())));
}

// One player's entry, copied out under the lock; entity becomes the key of the rows map.
struct OverlayRow
{
    Entity* entity;
    QString name;
    double rate;
};

} // namespace

OverlayWidget::OverlayWidget(Combat* combat, ClientConfig* config, QWidget* parent,
                             const Parser* parser)
    : QWidget(parent), backgroundAlpha(config->overlayAlpha()), textPalette(),
      ui(new Ui_OverlayWidget), combat(combat), config(config), parser(parser)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("OverlayWidget"));
    resize(200, 95);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(1);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setBaseSize(320, 200);

    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui->lblInfo = new QLabel(this);
    ui->lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // It shows the map's name from the log.
    ui->lblInfo->setTextFormat(Qt::PlainText);
    ui->verticalLayout->addWidget(ui->lblInfo, 0);
    ui->formLayout = new QFormLayout();
    ui->formLayout->setObjectName(QStringLiteral("formLayout"));
    ui->formLayout->setSizeConstraint(QLayout::SetMinimumSize);
    ui->verticalLayout->addLayout(ui->formLayout, 0);
    ui->verticalLayout->setStretch(1, 1);

    setWindowTitle(tr("Fraymeter"));
    ui->lblInfo->setText(tr("Ryx"));

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setStyleSheet(QStringLiteral("background-color: none;"));
    setAttribute(Qt::WA_TranslucentBackground, true);
    // size() is still the 200 by 95 set above. The clamp runs only here, so positions stored by
    // dragging are saved unclamped.
    move(onScreen(config->overlayPosition(), size()));
    setBackgroundRole(QPalette::NoRole);

    textPalette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::white, Qt::SolidPattern));
    ui->lblInfo->setPalette(textPalette);

    // Fills the title and rows from the given combat; with a null combat the form stays empty and
    // the label keeps its placeholder text.
    onReload();
}

OverlayWidget::~OverlayWidget()
{
    // Must run before ui is deleted, since clearRows goes through ui->formLayout.
    clearRows();
    delete ui;
}

void OverlayWidget::setCombat(Combat* newCombat, const Parser* newParser)
{
    combat = newCombat;
    parser = newParser;
    onReload();
}

void OverlayWidget::clearRows()
{
    // takeRow, not removeWidget: the form keeps a removed widget's row, so the
    // window would grow with every rebuild.
    for (const auto& row : rows) {
        QLabel* value = row.second;
        // takeRow finds the row by its field widget. The returned layout items are deleted here,
        // while the widgets are only queued for deletion with deleteLater.
        const QFormLayout::TakeRowResult taken = ui->formLayout->takeRow(value);
        if (taken.labelItem != nullptr) {
            if (QWidget* name = taken.labelItem->widget())
                name->deleteLater();
            delete taken.labelItem;
        }
        delete taken.fieldItem;
        value->deleteLater();
    }
    rows.clear();
}

void OverlayWidget::onReload()
{
    QElapsedTimer timer;
    timer.start();

    clearRows();
    if (combat == nullptr)
        return;

    // Everything shown is copied out under the lock; the labels are built
    // after it is released so that a running read waits only for the copy.
    QString title;
    std::vector<OverlayRow> players;
    int limit = config->overlayTopPlayerLimit();
    {
        std::optional<ParserLock> lock;
        if (parser != nullptr)
            lock.emplace(*parser);
        const int seconds = truncateToInt(combat->endTime.secondsSince(combat->startTime));
        title = tr("Ryx - %1 (%2)")
                    .arg(QString::fromStdString(combat->displayName()),
                         QString::fromStdString(formatDuration(seconds)));
        for (const auto& tree : combat->abilityTrees) {
            if (tree.first == nullptr || tree.second == nullptr || !tree.first->isPlayer())
                continue;
            players.push_back({tree.first, QString::fromStdString(tree.first->internalName()),
                               overlayRate(tree.first, tree.second)});
        }
    }
    ui->lblInfo->setText(title);

    // Highest rate first. A limit of zero or less shows every player; otherwise, for example, 8
    // players with a limit of 5 keep the first 5.
    std::sort(players.begin(), players.end(),
              [](const OverlayRow& a, const OverlayRow& b) { return a.rate > b.rate; });
    if (limit > 0 && static_cast<int>(players.size()) > limit)
        players.resize(limit);

    const QLocale english(QLocale::English, QLocale::AnyCountry);
    for (const OverlayRow& player : players) {
        QLabel* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight);
        value->setPalette(textPalette);
        // Keyed by entity, so the next clearRows reaches this value label.
        rows[player.entity] = value;
        // A name from the log is never rich text.
        auto* name = new QLabel(player.name, this);
        name->setTextFormat(Qt::PlainText);
        name->setPalette(textPalette);
        ui->formLayout->addRow(name, value);
        // English grouping with two decimals, so 1234.5 shows as 1,234.50 whatever the system
        // locale.
        value->setText(english.toString(player.rate, 'f', 2));
    }

    // Nanoseconds divided by 1e6 give milliseconds.
    std::cout << "OverlayWidget reload took " << static_cast<double>(timer.nsecsElapsed()) / 1e6
              << " ms." << std::endl;
}

void OverlayWidget::setBackgroundAlpha(int alpha)
{
    backgroundAlpha = alpha;
    update();
}

void OverlayWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // With the translucent window, an alpha of 0 leaves it see-through and 255 makes it solid
    // black; the labels are drawn over this fill.
    painter.fillRect(QRect(0, 0, width(), height()), QColor(0, 0, 0, backgroundAlpha));
}

void OverlayWidget::mousePressEvent(QMouseEvent* event)
{
    // Where in the window the press landed, kept so that a drag moves the window without jumping.
    dragOffset = roundedPoint(event->localPos());
}

void OverlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    // For example, pressed at (30, 10) with the cursor now at (500, 300) on screen, the window's
    // corner goes to (470, 290). Without mouse tracking, these events arrive only while a button
    // is held.
    const QPoint position = roundedPoint(event->screenPos()) - dragOffset;
    move(position);
    // Saved on every move event, so the last position of a drag is what the next construction
    // restores.
    config->setOverlayPosition(position);
}
