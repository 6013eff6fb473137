// "Search result": the matches of a search as a grid with a check box per row, the "Report
// Fields" boxes that show or hide its columns (remembered between runs), and the actions:
// add the chosen rows to the mailing list, export, print, close.
#pragma once

#include <QDialog>
#include <vector>

#include "reports/XlsWriter.h"
#include "targeting/MediaSearch.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

class TSearchResultWindow : public QDialog {
  Q_OBJECT
public:
  static constexpr int kTreeIndexColumn = 13;

  TSearchResultWindow(const std::vector<TSearchHit>& hits, const QString& message,
                      QWidget* parent = nullptr);
  ~TSearchResultWindow() override;

  QTableWidget* Grid() const { return m_grid; }
  // The visible columns (header row first), as exported and printed.
  TTextGrid VisibleGrid() const;

  void GenerateBtnClick();
  void btSelectClick();
  void SaveBtnClick();
  void PrintBtnClick();

signals:
  // The tree indexes of the chosen rows.
  void AddToMailingList(const QList<int>& treeIndexes);

private:
  void RememberColumnBoxes() const;

  QTableWidget* m_grid;
  QList<QCheckBox*> m_columnBoxes;  // grid columns 1..12
  QPushButton* m_select;
  QPushButton* m_export;
  QPushButton* m_print;
};
