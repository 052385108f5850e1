#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "clientconfig.h"
#include "combat.h"
#include "combatsummary.h"
#include "fightlist.h"
#include "formulawidget.h"
#include "overlaywidget.h"
#include "parser.h"
#include "parserlock.h"
#include "plaintooltip.h"
#include "startfile.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

// What the fight list needs of one combat, copied under the parser's lock so
// that the list can be changed (which runs the selection slot) without it.
struct Entry
{
    Combat* combat = nullptr;
    QString text;
    QString toolTip;
};

// The summary holds the players' names from the log, and a fight of
// thousands of players would make it higher than the screen.
QString summaryToolTip(const Combat* combat)
{
    const CombatSummaryParts parts = combatSummaryParts(combat, true);
    QStringList players;
    players.reserve(int(parts.entries.size()));
    for (const std::string& entry : parts.entries)
        players << QString::fromStdString(entry);
    return PlainToolTip::wrappedList(QString::fromStdString(parts.head), players, fightTipLeftOut);
}

Entry entryOf(Combat* combat)
{
    Entry entry;
    entry.combat = combat;
    const bool parsed = combat->parsed.load();
    entry.text = fightEntryText(QString::fromStdString(combat->displayName()), parsed,
                                qint64(combat->startTime.seconds()));
    if (parsed)
        entry.toolTip = summaryToolTip(combat);
    return entry;
}

Combat* entryCombat(const QComboBox* list, int index)
{
    return static_cast<Combat*>(list->itemData(index).value<void*>());
}

} // namespace

void MainWindow::on_actionOpen_triggered()
{
    QString filter = tr("Log (*.Log *.log)");
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open CombatLog"), config->lastFile(),
                                     tr("All files (*.*);;Log (*.Log *.log)"), &filter);
    if (path.isEmpty())
        return;
    logPath = path;
    openFile();
}

void MainWindow::openFile()
{
    // Tested before anything else, so that a missing file leaves the shown log,
    // its reader and the fight list as they were.
    if (!QFileInfo::exists(logPath)) {
        if (parser)
            logPath = QString::fromStdString(parser->path());
        return;
    }
    if (refuseNonLog())
        return;

    if (parser) {
        setInputsEnabled(false);
        progressTimer->stop();
        if (previousParser) {
            // A read of a newer file is still under way: the views show the
            // previous parser's combats, so that one stays and the unshown one goes.
            parserKeeper.retire(parser);
        } else {
            previousParser = parser;
        }
        parser = nullptr;
        ui->fightComboBox->clear();
    }
    noCombatsBoxShown = false;
    freshFile = true;

    parser = new Parser(logPath.toUtf8().toStdString(), config);
    startRead();
}

bool MainWindow::refuseNonLog()
{
    // Read as a log, a binary prints a line for each of its thousands of
    // "lines" and may still yield combats of garbage.
    const LogFileProblem problem = logFileProblem(logPath);
    if (problem == LogFileProblem::None)
        return false;
    QString reason;
    switch (problem) {
    case LogFileProblem::Folder:
        reason = tr("it is a folder");
        break;
    case LogFileProblem::NotRegularFile:
        reason = tr("it is not a regular file");
        break;
    case LogFileProblem::NotText:
        reason = tr("it is not a text file");
        break;
    case LogFileProblem::NulByte:
    case LogFileProblem::None:
        // Text in UTF-16 holds them too, and is text, but not a log the
        // reader can cut into lines.
        reason = tr("it holds NUL bytes, so it is not a log that Fraymeter can read");
        break;
    }
    ui->statusBar->showMessage(
        tr("%1 was not opened: %2.").arg(QDir::toNativeSeparators(logPath), reason));
    if (parser && QString::fromStdString(parser->path()) == logPath) {
        closeLog();
    } else if (parser) {
        logPath = QString::fromStdString(parser->path());
    }
    // Without a log on show the path stays, so that a reload tries this file
    // again rather than the last file.
    return true;
}

void MainWindow::closeLog()
{
    clearShownCombat();
    {
        // With no reader, the selection slot ignores the change of index.
        const QSignalBlocker blocker(ui->fightComboBox);
        ui->fightComboBox->clear();
    }
    // A read still running on either ends unheard: its reader is retired.
    progressTimer->stop();
    parserKeeper.retire(previousParser);
    parserKeeper.retire(parser);
    previousParser = nullptr;
    parser = nullptr;
    finishRead(false);
}

void MainWindow::startRead()
{
    runSpan = readSpan(QFileInfo(QString::fromStdString(parser->path())).size(),
                       parser->fileOffset(), config->maxImportSize());
    offsetAtStart = parser->fileOffset();
    ui->progressBar->setValue(0);
    setProgressDrawn(false);
    ui->progressBar->show();
    progressTimer->start();
    progressDelay->start();

    parserKeeper.start(parser);
}

void MainWindow::setProgressDrawn(bool drawn)
{
    // Hidden and shown again, the bar would relayout the top row on every
    // tick; it keeps its place for the whole read and is drawn or not.
    ui->progressBar->graphicsEffect()->setEnabled(!drawn);
}

bool MainWindow::foundNothingNew() const
{
    if (parser->fileOffset() != offsetAtStart)
        return false;
    // A log rewritten to the same length is read afresh into new combats.
    const QComboBox* list = ui->fightComboBox;
    const int count = list->count();
    ParserLock lock(*parser);
    if (std::size_t(count) != parser->combats.size())
        return false;
    for (int k = 0; k < count; ++k) {
        if (entryCombat(list, k) != parser->combats[std::size_t(count - 1 - k)])
            return false;
    }
    return true;
}

void MainWindow::on_actionReload_triggered()
{
    if (parser && (parser->isRunning() || parserKeeper.hasJobs(parser)))
        return;
    if (noCombatsBoxShown)
        return;
    if (!logPath.isEmpty() && parser) {
        // The file may hold anything by now, as a file being opened may.
        if (refuseNonLog())
            return;
        startRead();
        return;
    }
    if (!logPath.isEmpty() && QFileInfo::exists(logPath)) {
        openFile();
        return;
    }
    const QString lastFile = config->lastFile();
    if (!lastFile.isEmpty() && QFileInfo(lastFile).isFile()) {
        logPath = lastFile;
        openFile();
    }
}

void MainWindow::updateProgress()
{
    if (!parser)
        return;
    ui->progressBar->setValue(
        progressValue(parser->fileOffset(), runSpan, ui->progressBar->maximum()));
}

void MainWindow::onParserFinished()
{
    // Only the end of the current parser's last job is a finished read.
    if (!parser || parser->isRunning() || parserKeeper.hasJobs(parser))
        return;
    progressTimer->stop();

    const Parser::ReadResult result = parser->lastReadResult();
    if (result == Parser::ReadResult::OpenFailed || result == Parser::ReadResult::ReadFailed) {
        ui->statusBar->showMessage(tr("Could not read the combat log: ") +
                                   QString::fromStdString(parser->lastReadError()));
        if (previousParser)
            clearShownCombat();
        // The file has not been read yet, so its next good read is still its first.
        finishRead(false);
        return;
    }

    std::size_t combatCount = 0;
    {
        ParserLock lock(*parser);
        combatCount = parser->combats.size();
    }

    if (combatCount == 0) {
        if (ui->fightComboBox->count() > 0)
            rebuildFightList();
        ui->statusBar->showMessage(tr("No combats found in file."));
        if (!noCombatsBox) {
            noCombatsBox = new QMessageBox(
                QMessageBox::Critical, tr("No combats found."),
                tr("No combats found in file or the last combat is too large.") + "\n" +
                    tr("Maybe you specified the wrong file or you should increase the maximum "
                       "file size."),
                QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            connect(noCombatsBox, &QMessageBox::finished, this, &MainWindow::on_messageBox_closed);
            noCombatsBox->show();
        }
        // Also while an earlier box is still open: reloads wait for File > Open.
        noCombatsBoxShown = true;
        // Whether the shown combat is of the previous file, of this file as it
        // was before it was replaced, or one this read took out of the list,
        // it is none of this file's combats now.
        clearShownCombat();
        finishRead(true);
        return;
    }

    if (foundNothingNew()) {
        // An auto-reload of a log that did not grow: the fight list, the views,
        // the overlay, the clipboard and the settings stay as they are.
        ui->statusBar->showMessage(tr("CombatLog successfully loaded."));
        finishRead(true);
        return;
    }

    config->setLastFile(logPath);

    const bool wasEmpty = ui->fightComboBox->count() == 0;
    const bool wasNewest = ui->fightComboBox->currentIndex() == 0;
    const bool added = updateFightList();
    if (added) {
        ui->graphMaxSlider->setValue(100);
        if (config->autoUploadCombats() && !freshFile)
            uploadClosedCombat();
    }

    // A shown combat that left the list leaves no entry current.
    if (!currentCombat || wasEmpty || wasNewest || ui->fightComboBox->currentIndex() < 0) {
        if (ui->fightComboBox->currentIndex() == 0)
            on_fightComboBox_currentIndexChanged(0);
        ui->fightComboBox->setCurrentIndex(0);
    }

    ui->statusBar->showMessage(tr("CombatLog successfully loaded."));

    Combat* newest = nullptr;
    QString summary;
    {
        ParserLock lock(*parser);
        if (!parser->combats.empty()) {
            newest = parser->combats.back();
            if (config->autoCopyOnReload())
                summary = QString::fromStdString(combatSummary(newest, false));
        }
    }
    if (overlay)
        overlay->setCombat(newest, parser);
    if (config->autoCopyOnReload() && newest)
        QApplication::clipboard()->setText(summary);

    finishRead(true);
}

void MainWindow::finishRead(bool handled)
{
    setInputsEnabled(true);
    progressDelay->stop();
    ui->progressBar->hide();
    if (handled)
        freshFile = false;
    parserKeeper.retire(previousParser);
    previousParser = nullptr;
}

bool MainWindow::updateFightList()
{
    QComboBox* list = ui->fightComboBox;
    const int count = list->count();
    // Entries listed earlier whose tool tip may be out of date: the newest,
    // which was still growing, and any without one (not parsed back then).
    std::vector<int> stale;
    for (int k = 0; k < count; ++k) {
        if (k == 0 || list->itemData(k, Qt::ToolTipRole).isNull())
            stale.push_back(k);
    }
    std::vector<Entry> newEntries;
    std::vector<QString> staleTips(stale.size());
    bool matches = true;
    {
        ParserLock lock(*parser);
        const int total = int(parser->combats.size());
        matches = count <= total;
        for (int k = 0; matches && k < count; ++k)
            matches = entryCombat(list, k) == parser->combats[std::size_t(count - 1 - k)];
        if (matches && total > count) {
            for (int position = total - 1; position >= count; --position) {
                Combat* combat = parser->combats[std::size_t(position)];
                combat->number = position + 1;
                newEntries.push_back(entryOf(combat));
            }
            for (std::size_t s = 0; s < stale.size(); ++s) {
                const Combat* combat = entryCombat(list, stale[s]);
                if (combat->parsed.load())
                    staleTips[s] = summaryToolTip(combat);
            }
        }
    }
    if (!matches) {
        // A read took combats out of the list (a settings change made them too
        // short or empty): list the parser's combats anew.
        Combat* oldNewest = count > 0 ? entryCombat(list, 0) : nullptr;
        rebuildFightList();
        return list->count() > 0 && entryCombat(list, 0) != oldNewest;
    }
    if (newEntries.empty())
        return false;

    for (std::size_t s = 0; s < stale.size(); ++s) {
        if (!staleTips[s].isEmpty())
            list->setItemData(stale[s], staleTips[s], Qt::ToolTipRole);
    }
    QStringList texts;
    for (const Entry& entry : newEntries)
        texts << entry.text;
    // A shifted current index names the same combat as before, so there is
    // nothing to show anew; onParserFinished selects the newest when it should.
    const QSignalBlocker blocker(list);
    list->insertItems(0, texts);
    for (int k = 0; k < int(newEntries.size()); ++k) {
        const Entry& entry = newEntries[std::size_t(k)];
        list->setItemData(k, QVariant::fromValue(static_cast<void*>(entry.combat)));
        if (!entry.toolTip.isEmpty())
            list->setItemData(k, entry.toolTip, Qt::ToolTipRole);
    }
    return true;
}

void MainWindow::rebuildFightList()
{
    QComboBox* list = ui->fightComboBox;
    std::vector<Entry> entries;
    {
        ParserLock lock(*parser);
        const int total = int(parser->combats.size());
        for (int position = total - 1; position >= 0; --position) {
            Combat* combat = parser->combats[std::size_t(position)];
            combat->number = position + 1;
            entries.push_back(entryOf(combat));
        }
    }
    const QSignalBlocker blocker(list);
    list->clear();
    int shown = -1;
    for (const Entry& entry : entries) {
        list->addItem(entry.text, QVariant::fromValue(static_cast<void*>(entry.combat)));
        if (!entry.toolTip.isEmpty())
            list->setItemData(list->count() - 1, entry.toolTip, Qt::ToolTipRole);
        if (entry.combat == currentCombat)
            shown = list->count() - 1;
    }
    // The shown combat keeps its place; one that left the list stays on show
    // (the parser keeps it) until the newest is selected below.
    list->setCurrentIndex(shown);
}

void MainWindow::fitFightList()
{
    // Sized to its contents, the list still cuts the widest entry by a few
    // pixels in some styles: its text room is worked out here from the style.
    QComboBox* list = ui->fightComboBox;
    const QFontMetrics metrics = list->fontMetrics();
    int widest = 0;
    for (int k = 0; k < list->count(); ++k)
        widest = std::max(widest, metrics.horizontalAdvance(list->itemText(k)));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    // The label is drawn one pixel inside either side of the field.
    const int around = option.rect.width() - field.width() + 2;
    list->setMinimumWidth(widest > 0 ? widest + around : 0);
}

void MainWindow::uploadClosedCombat()
{
    // The newest combat is still growing; the one before it is the newest that
    // this read closed.
    Combat* closed = nullptr;
    QString name;
    {
        ParserLock lock(*parser);
        const std::size_t total = parser->combats.size();
        if (total < 2)
            return;
        closed = parser->combats[total - 2];
        name = QString::fromStdString(closed->displayName());
    }
    if (!config->autoUploadMaps().contains(name))
        return;
    uploadCombat(closed, parser, false);
}

void MainWindow::on_messageBox_closed()
{
    if (noCombatsBox)
        noCombatsBox->deleteLater();
    noCombatsBox = nullptr;
}

void MainWindow::on_fightComboBox_currentIndexChanged(int index)
{
    if (!parser || index < 0)
        return;
    const int position = combatPositionForEntry(index, ui->fightComboBox->count());
    Combat* combat = nullptr;
    {
        ParserLock lock(*parser);
        if (position < 0 || std::size_t(position) >= parser->combats.size())
            return;
        combat = parser->combats[std::size_t(position)];
    }
    setShownCombat(combat, parser);
    if (!combat->parsed.load())
        parser->parseCombat(combat);
    if (formulaWidget)
        formulaWidget->setCombat(currentCombat, shownParser);

    Entry entry;
    {
        ParserLock lock(*parser);
        entry = entryOf(combat);
    }
    ui->fightComboBox->setItemText(index, entry.text);
    // An entry parsed just now gets its tool tip; one that has it keeps it
    // until the next read that adds combats.
    if (!entry.toolTip.isEmpty() && ui->fightComboBox->itemData(index, Qt::ToolTipRole).isNull())
        ui->fightComboBox->setItemData(index, entry.toolTip, Qt::ToolTipRole);
    updateTabs();
}

void MainWindow::onConfigChanged()
{
    refreshGraph();
    reloadTimer.setInterval(config->autoUpdateIntervalMSec());
    if (config->autoUpdate()) {
        reloadTimer.start();
        ui->actionAuto_Reload->setChecked(true);
    } else {
        reloadTimer.stop();
        ui->actionAuto_Reload->setChecked(false);
    }
    ui->progressBar->setRange(0, config->maxImportSize());
    // Saving applies the theme, whose style may draw the list differently.
    fitFightList();
    reloadViews();
}

void MainWindow::updateTabs()
{
    showInViews();
    refreshGraph();
}

void MainWindow::setInputsEnabled(bool enabled)
{
    ui->tabWidget->setEnabled(enabled);
    ui->fightComboBox->setEnabled(enabled);
}

void MainWindow::setShownCombat(Combat* combat, const Parser* owner)
{
    currentCombat = combat;
    shownParser = combat ? owner : nullptr;
}

void MainWindow::clearShownCombat()
{
    setShownCombat(nullptr, nullptr);
    updateTabs();
    if (overlay)
        overlay->setCombat(nullptr);
    if (formulaWidget)
        formulaWidget->setCombat(nullptr);
}
