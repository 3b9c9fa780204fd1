// Copy and Select All outside the text fields: they act on the open article. A focused text
// field serves these commands itself (text_field.h) and never lets them reach the Reader.
#include <string>

#include <QClipboard>
#include <QGuiApplication>

#include "window/reader/open_article.h"
#include "window/reader/reader.h"

namespace vantrel {

void Reader::copy() {
    if (!article)
        return;
    if (const auto text = open_article::copy_text(*article))
        QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
}

void Reader::select_all() {
    if (!article)
        return;
    article->selection = open_article::select_all(*article);
    article->drag_unit = selection::SelectUnit::Char;
    Q_EMIT changed();
}

}  // namespace vantrel
