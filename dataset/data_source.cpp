/*
 * Passes a data set's notifications on to the registered links and the optional callbacks, and
 * keeps the data set's list of sources and this source's list of links in step. SetDataSet moves
 * the source between data sets' FDataSources lists, and each data set it touches runs UpdateLinks.
 * AddLink and LayoutChanged ask the current data set to do the same. Most notifications are
 * dropped while the source is disabled, but ActiveChanged is not. Before links hear ActiveChanged,
 * DataSetChanged, DataSetScrolled or LayoutChanged, their windows are first moved over the active
 * record.
 */
#include "dataset/data_source.h"

#include <algorithm>

#include "dataset/data_link.h"
#include "dataset/data_set.h"

namespace kura {

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Loops over a copy of FLinks, so the loop is not disturbed if detaching a link changes FLinks.
  for (TDataLink* link : std::vector<TDataLink*>(FLinks)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == FDataSet) return;
  if (FDataSet != nullptr) {
    auto& sources = FDataSet->FDataSources;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    FDataSet->UpdateLinks();
  }
  FDataSet = data_set;
  if (FDataSet != nullptr) {
    FDataSet->FDataSources.push_back(this);
    FDataSet->UpdateLinks();
  }
  // State() depends on FDataSet, so links and OnStateChange hear of every change of data set, to
  // or from null included.
  ActiveChanged();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  // Enabling and disabling go through ActiveChanged, which has no Enabled check, so links see
  // State() turn to or from dsInactive.
  ActiveChanged();
}

TDataSetState TDataSource::State() const {
  // With no data set, or while disabled, the state is dsInactive, whatever the data set's own
  // state is.
  return FDataSet == nullptr || !FEnabled ? dsInactive : FDataSet->State();
}

void TDataSource::AddLink(TDataLink* link) {
  FLinks.push_back(link);
  if (FDataSet != nullptr) FDataSet->UpdateLinks();
  // A new link gets its window placed and an ActiveChanged at once, so it starts from the current
  // state.
  link->KeepActiveInWindow();
  link->ActiveChanged();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}

// Each notification first moves every link's window over the active record, then tells it.
void TDataSource::ActiveChanged() {
  for (TDataLink* link : FLinks) {
    link->KeepActiveInWindow();
    link->ActiveChanged();
  }
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataSetChanged() {
  if (!FEnabled) return;
  for (TDataLink* link : FLinks) {
    link->KeepActiveInWindow();
    link->DataSetChanged();
  }
  if (OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataSetScrolled(int distance) {
  if (!FEnabled) return;
  for (TDataLink* link : FLinks) {
    link->KeepActiveInWindow();
    link->DataSetScrolled(distance);
  }
  if (OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::RecordChanged(TField* field) {
  if (!FEnabled) return;
  // Record changes skip KeepActiveInWindow, since the active record does not move.
  for (TDataLink* link : FLinks) link->RecordChanged(field);
  if (OnDataChange) OnDataChange(*this, field);
}

void TDataSource::EditingChanged() {
  if (!FEnabled) return;
  for (TDataLink* link : FLinks) link->EditingChanged();
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::LayoutChanged() {
  // UpdateLinks runs before the Enabled check, so the data set's view of its links stays current
  // while disabled.
  if (FDataSet != nullptr) FDataSet->UpdateLinks();
  if (!FEnabled) return;
  for (TDataLink* link : FLinks) {
    link->KeepActiveInWindow();
    link->LayoutChanged();
  }
}

void TDataSource::UpdateData() {
  if (!FEnabled) return;
  for (TDataLink* link : FLinks) link->UpdateData();
  if (OnUpdateData) OnUpdateData(*this);
}

}  // namespace kura
