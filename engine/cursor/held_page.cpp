/*
 * Returns a held index page to its table's page cache, once per hold.
 */
#include "engine/cursor/held_page.h"

#include "engine/table/data_table.h"

namespace kura {

void THeldPage::Release() noexcept {
  if (FPage == nullptr) return;
  // Clearing the pointer before PutPage makes a repeated Release return early.
  TPage* page = std::exchange(FPage, nullptr);
  FDataTable->PutPage(page);
}

}  // namespace kura
