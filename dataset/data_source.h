// A data source joins one data set to the data links of the controls that show it, and passes the
// data set's notifications on to them (while Enabled). Callbacks give simple users the same
// notifications without a link. Destroying either side detaches it from the other; the data set
// and the links must outlive nothing of each other beyond that. One thread.
#pragma once

#include <functional>
#include <vector>

#include "dataset/data_set_state.h"

namespace kura {

class TDataLink;
class TDataSet;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* data_set);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  TDataSetState State() const;
  const std::vector<TDataLink*>& Links() const { return FLinks; }

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;  // field null: the whole record
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataLink;
  friend class TDataSet;

  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void ActiveChanged();
  void DataSetChanged();
  void DataSetScrolled(int distance);
  void RecordChanged(TField* field);
  void EditingChanged();
  void LayoutChanged();
  void UpdateData();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  std::vector<TDataLink*> FLinks;
};

}  // namespace kura
