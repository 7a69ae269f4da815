/*
 * Holds only the out-of-line destructor of the abstract contacts page.
 */
#include "home/ContactsTab.h"

ContactsTab::~ContactsTab() = default;
