/*
 * Builds the About dialog on demand and keeps at most one. show() reuses the open panel or calls
 * build(), then themes and raises it. Closing deletes the dialog, so the next show() builds a new
 * one.
 */
#include "window/shell/about.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include "vantrel/base/product.h"
#include "window/look/resources.h"
#include "window/look/theme.h"

namespace vantrel::about {

namespace {

constexpr int kIconSize = 96;

QString text(std::string_view utf8) {
    // The size is passed because a string_view need not end in a null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QDialog* build() {
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("about"));
    theme::dress_dialog(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(QStringLiteral("About ") + text(kProductName));

    auto* icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("about-icon"));
    icon->setAlignment(Qt::AlignCenter);
    // The pixel ratio keeps the icon sharp on scaled screens: at ratio 2, 96 becomes 192 device
    // pixels a side.
    icon->setPixmap(
        application_icon().pixmap(QSize(kIconSize, kIconSize), dialog->devicePixelRatio()));

    auto* name = new QLabel(text(kProductName), dialog);
    name->setObjectName(QStringLiteral("about-name"));
    name->setAlignment(Qt::AlignCenter);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name->setFont(bold);

    auto* version = new QLabel(QStringLiteral("Version ") + text(kProductVersion), dialog);
    version->setObjectName(QStringLiteral("about-version"));
    version->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(40, 24, 40, 24);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    // Comes after the bold font and all widgets are in place, since the size hint is taken once
    // and then fixed.
    dialog->setFixedSize(dialog->sizeHint());
    return dialog;
}

}  // namespace

void show() {
    // The null test must come first, because the thread test dereferences the instance. Widgets
    // may be used only on that thread.
    if (QApplication::instance() == nullptr ||
        QThread::currentThread() != QApplication::instance()->thread()) {
        return;
    }
    // QPointer turns null by itself when the dialog is destroyed, so a closed panel is never
    // touched again.
    static QPointer<QDialog> panel;
    if (!panel) {
        panel = build();
    }
    // The panel is kept while open: the appearance may have changed since it was made.
    theme::dress_dialog(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

}  // namespace vantrel::about
