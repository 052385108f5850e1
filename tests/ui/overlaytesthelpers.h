#pragma once
// What the overlay tests share: a log read by the real reader, and the
// overlay's title and rows as text.

#include "combat.h"
#include "config.h"
#include "overlaywidget.h"
#include "parser.h"

#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace overlaytest {

struct ReadLog
{
    ReadLog(const QByteArray& bytes, Config* config)
    {
        path = dir.filePath(QStringLiteral("CombatLog.Log"));
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return;
        file.close();
        parser = std::make_unique<Parser>(path.toStdString(), config);
        if (parser->readFile() != Parser::ReadResult::Ok || parser->combats.empty())
            return;
        combat = parser->combats.back();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Parser> parser;
    Combat* combat = nullptr;
};

inline QString infoText(const OverlayWidget& overlay)
{
    return overlay.findChild<QLabel*>(QStringLiteral("lblInfo"))->text();
}

// "name=value" per row, top to bottom; a row without a name label reads "=value".
inline QStringList rowTexts(const OverlayWidget& overlay)
{
    QFormLayout* form = overlay.findChild<QFormLayout*>(QStringLiteral("formLayout"));
    QStringList texts;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* name = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* value = form->itemAt(row, QFormLayout::FieldRole);
        const auto* nameLabel = name ? qobject_cast<QLabel*>(name->widget()) : nullptr;
        const auto* valueLabel = value ? qobject_cast<QLabel*>(value->widget()) : nullptr;
        texts << (nameLabel ? nameLabel->text() : QString()) + QLatin1Char('=') +
                     (valueLabel ? valueLabel->text() : QStringLiteral("?"));
    }
    return texts;
}

} // namespace overlaytest
