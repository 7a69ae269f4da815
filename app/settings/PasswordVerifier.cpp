/*
 * Compares the typed text with the held password as UTF-8 bytes and calls the answer before verify
 * returns.
 */
#include "settings/PasswordVerifier.h"

#include "data/UserItem.h"

bool CachedPasswordVerifier::matches(const UserItem& user, const QString& typed)
{
    if (!user.psw)
        return false;
    const QByteArray held = user.psw->toUtf8();
    const QByteArray given = typed.toUtf8();
    // Every byte of the typed text is looked at, whatever matched before.
    unsigned char diff = held.size() == given.size() ? 0 : 1;
    // Past the end of held, 0 stands in. A typed text with an extra zero byte still fails, because
    // unequal lengths start diff at 1.
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ (i < held.size() ? held[i] : 0));
    return diff == 0;
}

void CachedPasswordVerifier::verify(const UserItem& user, const QString& typed,
                                    std::function<void(bool correct)> answer)
{
    if (answer)
        answer(matches(user, typed));
}
