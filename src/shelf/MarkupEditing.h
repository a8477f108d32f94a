#pragma once

#include <QUrl>

// The annotation editor as the shelf model sees it: edit one file in place.
class MarkupEditing {
public:
    virtual ~MarkupEditing() = default;
    virtual void edit(const QUrl &file) = 0;
};
