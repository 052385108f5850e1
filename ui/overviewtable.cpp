// The overview table of TabWidget: one row per player under the "Team" row,
// with the values copied out of the engine's category nodes under the
// parser's lock, and the online record marks.
#include "tabwidget.h"

#include "ability.h"
#include "abilitycomposite.h"
#include "abilitytreecolumns.h"
#include "abilitytreemodel.h"
#include "clientconfig.h"
#include "combat.h"
#include "dovrel.h"
#include "entity.h"
#include "overviewproxymodel.h"
#include "parserlock.h"

#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QStandardItemModel>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

const Qt::ItemFlags cellFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
// A player's row is the same player's on the next reload when this matches.
const int internalNameRole = Qt::UserRole + 2;

// What one player's row shows, copied while the lock is held.
struct PlayerRow
{
    std::string name;
    std::string internalName;
    AbilityComponent* damageNode;
    double damage;
    double heal;
    double incoming;
    int deaths;
    double span;
};

} // namespace

QStandardItem* createNumberItem(double value, AbilityComponent* component, int precision)
{
    static const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    auto* item = new QStandardItem(english.toString(value, 'f', precision));
    item->setFlags(cellFlags);
    item->setTextAlignment(Qt::AlignRight);
    item->setData(QVariant::fromValue(component), Qt::UserRole);
    item->setData(value, Qt::UserRole + 1);
    return item;
}

QPixmap TabWidget::recordMarkPixmap(const DPSInfo& info, double dps)
{
    QPixmap mark(10, 10);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    if (info.clr >= 0 && dps > info.clr) {
        painter.setBrush(QBrush(QColor(0, 153, 51)));
        const QRect left(QPoint(0, 0), QPoint(4, 9));
        painter.drawRects(&left, 1);
    }
    if (info.ryx >= 0 && dps > info.ryx) {
        painter.setBrush(QBrush(QColor(102, 153, 255)));
        const QRect right(QPoint(5, 0), QPoint(9, 9));
        painter.drawRects(&right, 1);
    }
    return mark;
}

QSortFilterProxyModel* TabWidget::createOverviewModel()
{
    auto* proxy = new OverviewProxyModel(this);
    auto* source = new QStandardItemModel(proxy);
    source->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Damage"), QStringLiteral("DPS"),
         QStringLiteral("Damage (%)"), QStringLiteral("Heal"), QStringLiteral("HPS"),
         QStringLiteral("Heal (%)"), QStringLiteral("iDamage"), QStringLiteral("iDPS"),
         QStringLiteral("iDamage (%)"), QStringLiteral("Deaths"), QStringLiteral("Time")});

    // Made while the old one still exists, so that it never takes the old
    // one's address: a cell still naming the old node cannot pass for one
    // naming the new.
    auto* freshTeamNode = new AbilityComposite(shownCombat, 0, nullptr);
    deleteTeamNode();
    teamNode = freshTeamNode;

    std::vector<PlayerRow> players;
    double damageSum = 0;
    double healSum = 0;
    double incomingSum = 0;
    std::string mapText;
    bool withRecords = false;
    if (shownCombat) {
        std::optional<ParserLock> lock;
        if (parser)
            lock.emplace(*parser);
        const std::pair<bool, bool> settings{shownCombat->config->ignoreWarpCoreBreach(),
                                             shownCombat->config->countGradeUpHeal()};
        if (sumsOf != shownCombat || sumsSettings != settings) {
            sums.clear();
            sumsOf = shownCombat;
            sumsSettings = settings;
        }
        for (const auto& tree : shownCombat->abilityTrees) {
            const Entity* entity = tree.first;
            if (!entity || !entity->isPlayer() || !tree.second ||
                tree.second->childNodes.size() < 4)
                continue;
            const std::vector<AbilityComponent*>& categories = tree.second->childNodes;
            AbilityComponent* damage =
                categories[static_cast<std::size_t>(AbilityCategory::OutgoingDamage)];
            AbilityComponent* heal =
                categories[static_cast<std::size_t>(AbilityCategory::OutgoingHeal)];
            AbilityComponent* incoming =
                categories[static_cast<std::size_t>(AbilityCategory::IncomingDamage)];
            teamNode->childNodes.push_back(damage);
            players.push_back({AbilityTreeModel::playerName(entity, shownCombat->config),
                               entity->internalName(), damage, categoryMagnitude(damage),
                               categoryMagnitude(heal), categoryMagnitude(incoming), entity->deaths,
                               AbilityTreeColumns::entitySpan(entity)});
            damageSum += players.back().damage;
            healSum += players.back().heal;
            incomingSum += players.back().incoming;
        }
        proxy->madeFrom = CombatExtent::of(shownCombat, parser);
        mapText = shownCombat->displayName();
        const auto* client = dynamic_cast<const ClientConfig*>(shownCombat->config);
        withRecords = client && client->checkForOnlineDPSRecord();
    }

    // Every cell of the top row selects it, as a player's cells do theirs.
    const QVariant teamData = QVariant::fromValue(static_cast<AbilityComponent*>(teamNode));
    QList<QStandardItem*> top;
    auto* teamCell = new QStandardItem(QStringLiteral("Team"));
    teamCell->setFlags(cellFlags);
    teamCell->setData(teamData, Qt::UserRole);
    top.append(teamCell);
    for (int column = 1; column < 12; ++column) {
        auto* empty = new QStandardItem(QString(QLatin1String("")));
        empty->setFlags(cellFlags);
        empty->setData(teamData, Qt::UserRole);
        top.append(empty);
    }
    source->appendRow(top);

    for (const PlayerRow& player : players) {
        const double t = player.span;
        const QString name = QString::fromStdString(player.name);
        auto* nameCell = new QStandardItem(name);
        nameCell->setFlags(cellFlags);
        if (withRecords) {
            const DPSInfo info = Dovrel::instance()->query(player.internalName, mapText);
            nameCell->setData(recordMarkPixmap(info, player.damage / t), Qt::DecorationRole);
            nameCell->setData(QStringLiteral("Green: New DPS record for CLR\r\n"
                                             "Blue: New DPS record for RYX\r\n"
                                             "Current DPS:\r\n\tCLR: %1\r\n\tRYX: %2")
                                  .arg(info.clr)
                                  .arg(info.ryx),
                              Qt::ToolTipRole);
        }
        nameCell->setData(name, Qt::UserRole + 1);
        nameCell->setData(QString::fromStdString(player.internalName), internalNameRole);
        nameCell->setData(QVariant::fromValue(player.damageNode), Qt::UserRole);

        AbilityComponent* d = player.damageNode;
        const QList<QStandardItem*> row = {
            nameCell,
            createNumberItem(player.damage, d, 2),
            createNumberItem(player.damage / t, d, 2),
            createNumberItem(player.damage / damageSum * 100, d, 1),
            createNumberItem(-player.heal, d, 2),
            createNumberItem(-player.heal / t, d, 2),
            createNumberItem(player.heal / healSum * 100, d, 1),
            createNumberItem(player.incoming, d, 2),
            createNumberItem(player.incoming / t, d, 2),
            createNumberItem(player.incoming / incomingSum * 100, d, 1),
            createNumberItem(player.deaths, d, 0),
            createNumberItem(t, d, 1),
        };
        teamCell->appendRow(row);
    }

    proxy->setSourceModel(source);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSortRole(Qt::UserRole + 1);
    return proxy;
}

double TabWidget::categoryMagnitude(const AbilityComponent* node)
{
    const auto* composite = dynamic_cast<const AbilityComposite*>(node);
    if (!composite)
        return node->magnitude();
    const auto known = sums.find(node);
    if (known != sums.end() && known->second.version == composite->version())
        return known->second.magnitude;
    const std::vector<AbilityComponent*>& children = composite->childNodes;
    // A node of composites (an ability or attacker node with thousands of
    // targets) sums again only the children hits went to since, and adds
    // the children's sums in order, as the full sum does.
    std::vector<std::size_t> touched;
    if (known != sums.end() && !known->second.parts.empty() &&
        known->second.parts.size() <= children.size() &&
        composite->touchedSince(known->second.touches, touched)) {
        Sum& sum = known->second;
        for (const std::size_t k : touched)
            if (k < sum.parts.size())
                sum.parts[k] = categoryMagnitude(children[k]);
        for (std::size_t k = sum.parts.size(); k < children.size(); ++k)
            sum.parts.push_back(categoryMagnitude(children[k]));
        sum.magnitude = 0;
        for (const double part : sum.parts)
            sum.magnitude += part;
        sum.version = composite->version();
        sum.touches = composite->touches();
        return sum.magnitude;
    }
    auto isLeaf = [](const AbilityComponent* child) { return typeid(*child) == typeid(Ability); };
    // The node sums its children in order, so a sum of leaves goes on from
    // where it stopped while the leaves summed are still its first ones (the
    // reader takes leaves back only from the end).
    Sum sum;
    std::size_t from = 0;
    if (known != sums.end() && known->second.leaves > 0 &&
        known->second.leaves <= children.size() &&
        children[known->second.leaves - 1] == known->second.last) {
        sum.magnitude = known->second.magnitude;
        from = known->second.leaves;
    }
    bool allLeaves = true;
    for (std::size_t k = from; k < children.size(); ++k) {
        allLeaves = allLeaves && isLeaf(children[k]);
        sum.magnitude += categoryMagnitude(children[k]);
    }
    if (allLeaves && !children.empty()) {
        sum.leaves = children.size();
        sum.last = children.back();
    } else {
        // Not leaves: summed again from the start, each child's sum kept.
        sum = Sum();
        sum.parts.reserve(children.size());
        for (const AbilityComponent* child : children) {
            sum.parts.push_back(categoryMagnitude(child));
            sum.magnitude += sum.parts.back();
        }
        sum.touches = composite->touches();
    }
    sum.version = composite->version();
    sums[node] = sum;
    return sum.magnitude;
}

bool TabWidget::refreshOverview(bool onlyWhenChanged)
{
    auto* proxy = qobject_cast<OverviewProxyModel*>(shownModel);
    auto* source = proxy ? qobject_cast<QStandardItemModel*>(proxy->sourceModel()) : nullptr;
    if (!source || source->rowCount() != 1)
        return false;
    if (onlyWhenChanged && shownCombat) {
        std::optional<ParserLock> lock;
        if (parser)
            lock.emplace(*parser);
        if (CombatExtent::of(shownCombat, parser) == proxy->madeFrom)
            return true;
    }
    const std::unique_ptr<QSortFilterProxyModel> fresh(createOverviewModel());
    auto* freshSource = qobject_cast<QStandardItemModel*>(fresh->sourceModel());
    proxy->madeFrom = static_cast<OverviewProxyModel*>(fresh.get())->madeFrom;
    QStandardItem* team = source->item(0);
    QStandardItem* freshTeam = freshSource->item(0);
    // The old team node is gone with the new model's making.
    for (int column = 0; column < source->columnCount(); ++column)
        source->item(0, column)->setData(freshTeam->data(Qt::UserRole), Qt::UserRole);

    // Every cell is replaced where it stands, so the proxy sorts the rows
    // anew in the user's order and the view keeps its current and selected
    // rows; only players who came or went are inserted or removed. A new
    // player goes where a new table lists it, so that players who tie in the
    // sort column stand as they do there.
    QHash<QString, int> freshRows;
    for (int row = 0; row < freshTeam->rowCount(); ++row)
        freshRows.insert(freshTeam->child(row, 0)->data(internalNameRole).toString(), row);
    for (int row = team->rowCount() - 1; row >= 0; --row)
        if (!freshRows.contains(team->child(row, 0)->data(internalNameRole).toString()))
            team->removeRow(row);
    QHash<QString, int> rowOf;
    for (int row = 0; row < team->rowCount(); ++row)
        rowOf.insert(team->child(row, 0)->data(internalNameRole).toString(), row);
    int at = 0;
    while (freshTeam->rowCount() > 0) {
        const QList<QStandardItem*> cells = freshTeam->takeRow(0);
        const auto known = rowOf.find(cells.front()->data(internalNameRole).toString());
        if (known == rowOf.end() || known.value() < at) {
            team->insertRow(at, cells);
            for (auto it = rowOf.begin(); it != rowOf.end(); ++it)
                if (it.value() >= at)
                    ++it.value();
            ++at;
            continue;
        }
        for (int column = 0; column < cells.size(); ++column)
            team->setChild(known.value(), column, cells[column]);
        at = known.value() + 1;
    }
    // The proxy places inserted rows among those of equal value by where it
    // finds room. A new table's view sorts by name (descending, the header's
    // first indicator) before the user's column, so rows that tie there
    // stand by name; sorted the same way again, they stand as in a new table.
    const int column = proxy->sortColumn();
    const Qt::SortOrder order = proxy->sortOrder();
    if (column >= 0) {
        proxy->sort(0, Qt::DescendingOrder);
        proxy->sort(column, order);
    }
    return true;
}
