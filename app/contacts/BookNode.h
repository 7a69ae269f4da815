#pragma once

// One entry of the company directory: a member or a room device, with the
// number handed on when it is picked, its avatar reference, its display
// name and the path of the groups above it.

#include <QString>

#include <cstdint>
#include <memory>

class BookNode {
public:
    BookNode(std::int64_t bookId, QString qpNumber, QString avatarID, QString nickName, QString path)
        : bookId(bookId), qpNumber(std::move(qpNumber)), avatarID(std::move(avatarID)),
          nickName(std::move(nickName)), path(std::move(path))
    {
    }

    std::int64_t bookId;
    QString qpNumber;
    QString avatarID;
    QString nickName;
    QString path;
};

using BookNodePtr = std::shared_ptr<BookNode>;
