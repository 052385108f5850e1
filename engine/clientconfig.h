#pragma once
// The application's one settings object: the engine settings of Config plus
// the settings of the user interface, loaded from Qt's settings store (native
// format, user scope, the application's organisation and application names)
// when it is built and written back in full by save(). A few toggles are
// written the moment they change. It holds the choice of the light or dark
// theme and says when it is applied; the applier that the user interface
// installs does the applying. A stored number that is none, or that could not
// be used (beyond int's range, an overlay alpha outside 0 to 255, a reload
// interval under 100 ms, a pause between combats the reader would not take),
// loads as its default. It reads and writes the user-scope file only, and
// only while that is a regular file or none; it writes only while the lock
// file beside it is a regular file or none. Qt's reader can end the program
// on a hand-edited file, so at start the file is first read in a child
// process (setAsideUnreadableStore). What goes wrong with the store is told
// to the player (storeNotice): a store set aside, one that may not be read
// (it is then neither read nor written, so that no save replaces the
// player's settings), and every write that failed. A failed write keeps
// every value in memory.
//
// GUI thread only; the worker thread reads the inherited engine settings
// through Config's accessors.

#include "config.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class ClientConfig : public Config
{
public:
    // One key of the store: its name, the default that load() takes when the
    // key is absent (and resetDefaults restores), its place in save()'s order,
    // and how a stored value reaches the field and the field the store.
    struct Setting
    {
        const char* key;
        QVariant defaultValue;
        int saveOrder;
        bool engine; // a Config setting
        void (*load)(ClientConfig& config, const QVariant& stored);
        QVariant (*value)(const ClientConfig& config);
    };
    // Every key, in the order load() reads them: the one list of the keys and
    // their defaults.
    static const std::vector<Setting>& settings();

    // What puts a theme on the running application. Without one installed,
    // applyTheme changes nothing and the light style's name stays empty.
    class ThemeApplier
    {
    public:
        virtual ~ThemeApplier() = default;
        // The name of the application's style as it is now.
        virtual QString styleName() const = 0;
        virtual void apply(bool dark, const QString& lightStyleName) const = 0;
    };
    // Before the first settings object is built, so that the stored theme is in
    // force from the start; the applier must outlive every settings object.
    static void setThemeApplier(const ThemeApplier* applier);

    // The user-scope store file of the application's organisation and
    // application names, which must be set.
    static QString storePath();

    // What checkStore found of a store file.
    enum class StoreCheck {
        Absent,       // nothing there: the defaults
        Readable,     // Qt's reader read every key
        NotRegular,   // not a regular file once links are followed; not read
        TooLarge,     // more than maxStoreBytes; not read
        ReaderFailed, // the reader threw or ended its process, by a signal among others
        TimedOut,     // the reader took longer than it was given
        NotChecked,   // no child process could be started
        NotPermitted, // the file may not be opened for reading
    };
    // Far above any store the program writes; Qt's reader takes seconds for
    // tens of megabytes, and the program reads the file twice at start.
    static constexpr qint64 maxStoreBytes = qint64(1024) * 1024;
    static constexpr int storeCheckTimeoutMs = 5000;
    // Reads every key of the store file at path with Qt's reader in a child
    // process, so that a reader that fails inside ends the child, not the
    // caller. Forks: call it while the process has one thread.
    static StoreCheck checkStore(const QString& path, int timeoutMs = storeCheckTimeoutMs);
    // At start, before the application object exists: a store that
    // checkStore does not find readable (or absent) is moved to a name of its
    // own beside it (".unreadable" appended, then ".unreadable.1", ".2" and so
    // on; an earlier copy is never replaced), and one line on standard output
    // and the store notice say so; the defaults are then used. When it may
    // not be read, cannot be moved or cannot be checked, the store is left
    // alone and neither read nor written for the rest of the run. Each call
    // starts the verdict afresh.
    static void setAsideUnreadableStore();

    // What the player is to be told about the store, empty when all is well:
    // what the start found, and the last write if it failed.
    static QString storeNotice();
    // Called on the GUI thread with storeNotice() whenever something is to
    // be told: at every failed write, even with the same text, and when a
    // write succeeds again. An empty function removes it.
    static void setStoreNoticeListener(std::function<void(const QString&)> listener);

    // A key outside the table above (the update checker keeps one), read and
    // written by the same rules as the settings: an invalid value when the
    // store is not to be read or lacks the key; a failed write is told.
    static QVariant storedValue(const QString& key);
    static void storeValue(const QString& key, const QVariant& value);

    // Needs the organisation and application names set. Reads the store as
    // it is: a program checks it first (setAsideUnreadableStore).
    ClientConfig();
    ~ClientConfig() override;

    void load();
    void save();
    // Everything back to its default except darkTheme and the light style's name.
    void resetDefaults() override;
    // Puts darkTheme on the running application through the installed applier.
    void applyTheme();

    bool autoCheckForUpdates() const { return m_autoCheckForUpdates; }
    bool graphActivated() const { return m_graphActivated; }
    bool checkForOnlineDPSRecord() const { return m_checkForOnlineDPSRecord; }
    int graphMode() const { return m_graphMode; }
    int graphStepMs() const { return m_graphStepMs; }
    int autoUpdateIntervalMSec() const { return m_autoUpdateIntervalMSec; }
    bool autoUpdate() const { return m_autoUpdate; }
    bool overlayShown() const { return m_overlayShown; }
    QPoint overlayPosition() const { return m_overlayPosition; }
    int overlayAlpha() const { return m_overlayAlpha; }
    int overlayTopPlayerLimit() const { return m_overlayTopPlayerLimit; }
    bool darkTheme() const { return m_darkTheme; }
    // The style the light theme returns to: the application's style when this object was built.
    QString lightStyleName() const { return m_lightStyleName; }
    QString lastFile() const { return m_lastFile; }
    bool autoLoadLastFileOnStart() const { return m_autoLoadLastFileOnStart; }
    bool autoCopyOnReload() const { return m_autoCopyOnReload; }
    bool autoDetectCombatLog() const { return m_autoDetectCombatLog; }
    bool autoUploadCombats() const { return m_autoUploadCombats; }
    QStringList autoUploadMaps() const { return m_autoUploadMaps; }

    // These write their own key to the store at once.
    void setGraphMode(int mode);
    void setAutoUpdate(bool on);
    void setOverlayShown(bool shown);
    void setGraphActivated(bool on);
    void setOverlayPosition(QPoint position);

    // Remembers the log and writes every setting.
    void setLastFile(const QString& path);

    // These change the field only; the next save() stores them.
    void setDarkTheme(bool on) { m_darkTheme = on; }
    void setGraphStepMs(int ms) { m_graphStepMs = ms; }
    void setOverlayAlpha(int alpha) { m_overlayAlpha = alpha; }
    void setAutoUploadMaps(const QStringList& maps) { m_autoUploadMaps = maps; }
    void setAutoCopyOnReload(bool on) { m_autoCopyOnReload = on; }
    void setAutoUploadCombats(bool on) { m_autoUploadCombats = on; }
    void setAutoCheckForUpdates(bool on) { m_autoCheckForUpdates = on; }
    void setAutoDetectCombatLog(bool on) { m_autoDetectCombatLog = on; }
    void setOverlayTopPlayerLimit(int limit) { m_overlayTopPlayerLimit = limit; }
    void setAutoUpdateIntervalMSec(int ms) { m_autoUpdateIntervalMSec = ms; }
    void setAutoLoadLastFileOnStart(bool on) { m_autoLoadLastFileOnStart = on; }
    void setCheckForOnlineDPSRecord(bool on) { m_checkForOnlineDPSRecord = on; }

private:
    void resetClientDefaults();

    bool m_autoCheckForUpdates;
    bool m_graphActivated;
    bool m_checkForOnlineDPSRecord;
    int m_graphMode;
    int m_graphStepMs;
    int m_autoUpdateIntervalMSec;
    bool m_autoUpdate;
    bool m_overlayShown;
    QPoint m_overlayPosition;
    int m_overlayAlpha;
    int m_overlayTopPlayerLimit;
    bool m_darkTheme = false;
    QString m_lightStyleName;
    QString m_lastFile;
    bool m_autoLoadLastFileOnStart;
    bool m_autoCopyOnReload;
    bool m_autoDetectCombatLog;
    bool m_autoUploadCombats;
    QStringList m_autoUploadMaps;
};
