// The observer that a data-aware control (a grid, an edit box) attaches to a data source.
//
// A link sees a window of BufferCount() rows of the data set's ring that always contains the
// active record; the data set keeps at least as many buffers as its largest link asks for. The
// notification hooks are called on the data set's thread after the data set has done the change;
// they must not destroy the data set, the source or the link. A link detaches itself when it is
// destroyed.
#pragma once

#include <cstdint>

namespace kura {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The data source is enabled and its data set open.
  bool Active() const;
  bool Editing() const;

  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int count);
  // Rows in the link's window, the active one's index in it, and a row's buffer (for
  // TDataSet::TRowScope).
  int RecordCount() const;
  int ActiveRecord() const;
  const uint8_t* RowBuffer(int index) const;

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled(int /*distance*/) {}
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void EditingChanged() {}
  virtual void LayoutChanged() {}
  // Before Post: write pending control edits into the fields.
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void KeepActiveInWindow();

  TDataSource* FDataSource = nullptr;
  int FBufferCount = 1;
  int FFirstRecord = 0;  // ring index of the window's first row
};

}  // namespace kura
