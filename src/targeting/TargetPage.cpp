/*
 * Shows the mailing targets of the session's data file and forwards the user's actions to
 * TTargetSession and its TMediaSelection. The page is a data-file combo, a search bar, the media
 * tree (through TMediaTreeModel), a details pane and the bottom buttons. The page keeps no
 * selection of its own: it redraws from the session's signals for the file list, the chosen file,
 * a load starting and the counts. Updates of the combo that come from the session are made under
 * QSignalBlocker, so they never come back as a user's change. The New, Edit, Delete and Import
 * buttons edit the session's press data table through TContactEditor and TImportContactsWindow.
 * They are shown only while the user's own contacts are loaded.
 */
#include "targeting/TargetPage.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/Application.h"
#include "base/FocusFrame.h"
#include "base/LinkLabel.h"
#include "base/Links.h"
#include "base/Prompt.h"
#include "storage/tables/MiniTable.h"
#include "targeting/AddressFormat.h"
#include "targeting/ContactEditor.h"
#include "targeting/ImportContactsWindow.h"
#include "targeting/MediaRecord.h"
#include "targeting/MediaSearch.h"
#include "targeting/MediaTreeModel.h"
#include "targeting/SearchResultWindow.h"
#include "targeting/TargetSession.h"

namespace {

// The details pane: caption and the object name of its value label.
const char* const kDetails[9][2] = {
    {"Media Type", "lbMediaType"}, {"Company", "lbCompany"},   {"First Name", "lbFirstName"},
    {"Last Name", "lbLastName"},   {"Address", "lbAddress"},   {"Phone", "lbPhone"},
    {"Fax", "lbFax"},              {"EMail", "lbEMail"},       {"Web Site", "lbWebSite"}};
// Indexes into m_values, which is filled in kDetails order, so both lists must stay in the same
// order.
enum { kMediaType, kCompany, kFirstName, kLastName, kAddress, kPhone, kFax, kEMail, kWebSite };

// Keeps the address value as wide as the pane less the captions' room.
class TPaneWidthFilter : public QObject {
public:
  // Installed on the details group box; the page owns the filter as its parent.
  TPaneWidthFilter(QLabel* address, QObject* parent) : QObject(parent), m_address(address) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize)
      m_address->setMaximumWidth(std::max(0, static_cast<QWidget*>(watched)->width() - 85));
    // Returns false so the pane still handles its own resize.
    return false;
  }

private:
  QLabel* m_address;
};

}  // namespace

// The model must exist before BuildWidgets hands it to the tree; BindContactButtons runs last and
// enables the contact buttons.
TTargetPage::TTargetPage(TTargetSession& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
  setObjectName(QStringLiteral("TargetPage"));
  m_model = new TMediaTreeModel(m_session.Selection(), this);
  BuildWidgets();
  ConnectSession();
  ShowDataFiles();
  BindContactButtons();
}

TTargetPage::~TTargetPage() = default;

void TTargetPage::BuildWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* top = new QHBoxLayout;
  auto* dataLabel = new QLabel(tr("Select Database"), this);
  m_dataFile = new QComboBox(this);
  m_dataFile->setObjectName(QStringLiteral("DataFile"));
  m_dataFile->setMinimumContentsLength(16);
  dataLabel->setBuddy(m_dataFile);
  m_selectCount = new QLabel(tr("Records Selected : 0"), this);
  m_selectCount->setObjectName(QStringLiteral("SelectCount"));
  m_available = new QLabel(tr("Availlable records : 0"), this);
  m_available->setObjectName(QStringLiteral("lbAvaillable"));
  top->addWidget(dataLabel);
  top->addWidget(m_dataFile);
  top->addStretch(1);
  top->addWidget(m_selectCount);
  top->addSpacing(16);
  top->addWidget(m_available);
  layout->addLayout(top);

  auto* search = new QHBoxLayout;
  auto* searchLabel = new QLabel(tr("Search Media by:"), this);
  m_searchKind = new QComboBox(this);
  m_searchKind->setObjectName(QStringLiteral("cbSearch"));
  m_searchKind->addItems(SearchKindNames());
  m_searchKind->setPlaceholderText(QStringLiteral("KeyWord"));
  // Starts with no kind chosen, showing the placeholder; SearchBtnClick falls back to the first
  // kind.
  m_searchKind->setCurrentIndex(-1);
  m_searchText = new QLineEdit(this);
  m_searchText->setObjectName(QStringLiteral("SearchText"));
  m_searchButton = new QToolButton(this);
  m_searchButton->setObjectName(QStringLiteral("SearchBtn"));
  m_searchButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  m_searchButton->setToolTip(tr("Search"));
  search->addWidget(searchLabel);
  search->addWidget(m_searchKind);
  search->addWidget(m_searchText, 1);
  search->addWidget(m_searchButton);
  layout->addLayout(search);

  auto* splitter = new QSplitter(this);
  splitter->setObjectName(QStringLiteral("Divider"));
  m_divider = splitter;
  m_tree = new QTreeView(splitter);
  m_tree->setObjectName(QStringLiteral("MediaList"));
  m_tree->setModel(m_model);
  m_tree->setHeaderHidden(true);
  m_tree->setUniformRowHeights(true);
  m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShowFocusFrame(m_tree);
  m_details = new QGroupBox(tr("Details"), splitter);
  m_details->setObjectName(QStringLiteral("DetailsPane"));
  // The values wrap within the pane and never widen it, so the divider stays where the user
  // left it; a word longer than the pane is cut at its edge, and values taller than the pane
  // scroll.
  auto* scroller = new QScrollArea(m_details);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setFocusPolicy(Qt::NoFocus);
  auto* values = new QWidget(scroller);
  values->setObjectName(QStringLiteral("DetailValues"));
  auto* form = new QFormLayout(values);
  form->setContentsMargins(0, 0, 0, 0);
  for (const auto& detail : kDetails) {
    // Only EMail and Web Site are link labels; the others stay mouse-selectable text.
    const bool link = QLatin1String(detail[1]) == QLatin1String("lbEMail") ||
                      QLatin1String(detail[1]) == QLatin1String("lbWebSite");
    auto* value = link ? new TLinkLabel(values) : new QLabel(values);
    value->setObjectName(QLatin1String(detail[1]));
    if (!link) value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    // A minimum width of 1 lets a label shrink below its text width, so it wraps instead of
    // widening the pane.
    value->setMinimumWidth(1);
    m_values << value;
    form->addRow(tr(detail[0]) + QLatin1Char(':'), value);
  }
  scroller->setWidget(values);
  auto* pane = new QVBoxLayout(m_details);
  pane->addWidget(scroller);
  // EMailValue and WebSiteValue cast m_values entries, which is sound because those two were
  // created as TLinkLabel above.
  connect(EMailValue(), &TLinkLabel::AddressActivated, this, &OpenMailTo);
  connect(WebSiteValue(), &TLinkLabel::AddressActivated, this, &OpenWebAddress);
  m_details->installEventFilter(new TPaneWidthFilter(m_values[kAddress], this));
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  // Starts at 360 to 240; the 3:2 stretch shares any later resize.
  splitter->setSizes({360, 240});
  layout->addWidget(splitter, 1);

  auto* bottom = new QHBoxLayout;
  m_clearSelection = new QPushButton(tr("Clear selection"), this);
  m_clearSelection->setObjectName(QStringLiteral("btClearSelection"));
  m_clearSelection->setToolTip(tr("Click for clear selection from all items"));
  bottom->addWidget(m_clearSelection);
  m_contactButtons = new QWidget(this);
  m_contactButtons->setObjectName(QStringLiteral("ContactButtons"));
  auto* row = new QHBoxLayout(m_contactButtons);
  row->setContentsMargins(0, 0, 0, 0);
  auto button = [this, row](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, m_contactButtons);
    b->setObjectName(QLatin1String(name));
    b->setEnabled(false);  // enabled by the feature that binds it
    row->addWidget(b);
    return b;
  };
  m_new = button(tr("New"), "btNew");
  m_edit = button(tr("Edit"), "btEdit");
  m_delete = button(tr("Delete"), "btDelete");
  m_import = button(tr("Import Contacts"), "btImport");
  // Stays hidden until LoadBegun reports the user's own contacts.
  m_contactButtons->hide();
  bottom->addWidget(m_contactButtons);
  bottom->addStretch(1);
  m_report = new QPushButton(tr("&Report"), this);
  m_report->setObjectName(QStringLiteral("btReport"));
  m_report->setEnabled(false);
  bottom->addWidget(m_report);
  layout->addLayout(bottom);

  // The index is passed to the session before the reload. Programmatic index changes are blocked
  // elsewhere, so only the user's choice gets here.
  connect(m_dataFile, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_session.SelectIndex(index);
    RunCommand([this] { m_session.DataFileChange(); });
  });
  connect(m_clearSelection, &QPushButton::clicked, this, &TTargetPage::btClearSelectionClick);
  connect(m_searchButton, &QToolButton::clicked, this,
          [this] { RunCommand([this] { SearchBtnClick(); }); });
  connect(m_searchText, &QLineEdit::returnPressed, this,
          [this] { RunCommand([this] { SearchBtnClick(); }); });
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RunCommand([this] { MediaListClick(); }); });
}

TLinkLabel* TTargetPage::EMailValue() const { return static_cast<TLinkLabel*>(m_values[kEMail]); }

TLinkLabel* TTargetPage::WebSiteValue() const { return static_cast<TLinkLabel*>(m_values[kWebSite]); }

QList<QWidget*> TTargetPage::TabOrder() const {
  return {m_dataFile,       m_searchKind,       m_searchText,     m_searchButton, m_tree,
          m_values[kEMail], m_values[kWebSite], m_clearSelection, m_new,          m_edit,
          m_delete,         m_import,           m_report};
}

void TTargetPage::ConnectSession() {
  connect(&m_session, &TTargetSession::DataFilesListed, this, &TTargetPage::ShowDataFiles);
  connect(&m_session, &TTargetSession::DataFileSelected, this, [this](int index) {
    // Without the blocker the index change would call SelectIndex and DataFileChange again,
    // reloading the file the session just chose.
    const QSignalBlocker block(m_dataFile);
    m_dataFile->setCurrentIndex(index);
  });
  connect(&m_session, &TTargetSession::DataFileChanging, this, &TTargetPage::ClearDetails);
  connect(&m_session, &TTargetSession::LoadBegun, this, &TTargetPage::LoadBegun);
  connect(&m_session, &TTargetSession::RecordsAvailable, this,
          [this](int count) { m_available->setText(tr("Availlable records : %1").arg(count)); });
  connect(&m_session, &TTargetSession::SelectCountChanged, this,
          [this](int count) { m_selectCount->setText(tr("Records Selected : %1").arg(count)); });
}

void TTargetPage::ShowDataFiles() {
  // clear() and addItem would otherwise emit currentIndexChanged and start loads while the list is
  // rebuilt.
  const QSignalBlocker block(m_dataFile);
  m_dataFile->clear();
  for (const TDataFile& file : m_session.DataFiles()) m_dataFile->addItem(file.displayName);
  m_dataFile->setCurrentIndex(m_session.SelectedIndex());
}

void TTargetPage::LoadBegun(TDataFileKind kind) {
  // Counts reset to 0 until the session reports new ones.
  m_contactButtons->setVisible(kind == TDataFileKind::MyContacts);
  m_selectCount->setText(tr("Records Selected : 0"));
  m_available->setText(tr("Availlable records : 0"));
}

void TTargetPage::ClearDetails() {
  for (QLabel* value : m_values) value->clear();
  // Link labels also drop the address set through SetAddress, which clearing the text does not
  // cover.
  EMailValue()->SetAddress(QString());
  WebSiteValue()->SetAddress(QString());
}

void TTargetPage::btClearSelectionClick() {
  TMediaSelection& selection = m_session.Selection();
  // Returns without asking when no node is in any state but unchecked.
  if (!selection.Tree().AnyNotUnchecked()) return;
  if (Prompt().Confirm(tr("Are you sure you want to de-select all contacts?"),
                       TConfirmButtons::OkCancel) != TAnswer::Ok)
    return;
  selection.UncheckAll();
}

void TTargetPage::MediaListClick() {
  const int node = m_model->NodeOf(m_tree->currentIndex());
  // A negative node means the current index maps to no node.
  if (node < 0) return;
  // A non-record node, such as a group, clears the pane.
  if (!m_session.Tree().IsRecord(node)) {
    ClearDetails();
    return;
  }
  // A record the table no longer holds leaves the pane as it is.
  if (const std::optional<TMediaRecord> record = m_session.RecordOfNode(node))
    ShowRecordDetails(*record);
}

void TTargetPage::ShowRecordDetails(const TMediaRecord& r) {
  m_values[kMediaType]->setText(r.mediaType);
  m_values[kCompany]->setText(r.mediaName);
  m_values[kFirstName]->setText(r.firstName);
  m_values[kLastName]->setText(r.lastName);
  m_values[kPhone]->setText(r.phone);
  m_values[kFax]->setText(r.fax);
  // The user's own contacts show the country in the address; other files do not.
  m_values[kAddress]->setText(
      m_session.MyContactsMode()
          ? FormatAddressWithCountry(r.address1, r.address2, r.city, r.state, r.zip, r.country)
          : FormatAddress(r.address1, r.address2, r.city, r.state, r.zip));
  WebSiteValue()->SetAddress(r.webSite);
  // An address that does not unscramble refuses here, after the other values are shown.
  EMailValue()->SetAddress(r.EmailAddress());
}

void TTargetPage::SearchBtnClick() {
  // Trimmed and lowercased; fewer than 2 characters searches nothing.
  const QString text = m_searchText->text().trimmed().toLower();
  if (text.size() < 2) return;
  if (m_searchKind->currentIndex() < 0) m_searchKind->setCurrentIndex(0);
  // The combo position is cast straight to TSearchKind, so SearchKindNames must list the kinds in
  // enum order.
  const auto kind = static_cast<TSearchKind>(m_searchKind->currentIndex());
  const std::vector<TSearchHit> hits = m_session.Search(kind, text);

  // Lives on the stack and blocks in exec(), so the connection below ends when the dialog is
  // destroyed.
  TSearchResultWindow result(hits, SearchResultMessage(int(hits.size()), kind, text), window());
  connect(&result, &TSearchResultWindow::AddToMailingList, this, [this](const QList<int>& indexes) {
    for (int treeIndex : indexes) m_session.Selection().CheckTreeIndex(treeIndex);
  });
  result.exec();
}

// ---- The user's own contacts ----

void TTargetPage::BindContactButtons() {
  m_contactEditor = new TContactEditor(m_session, this);
  m_importWindow = new TImportContactsWindow(this);
  // Null unless the user's own contacts are loaded and their table is active.
  m_importWindow->ContactsTable = [this]() -> TMiniTable* {
    if (!m_session.MyContactsMode() || !m_session.PressData().Active()) return nullptr;
    return &m_session.PressData();
  };
  // A finished import reloads the data file so the tree shows the new contacts.
  m_importWindow->ReloadAfterImport = [this] { RunCommand([this] { m_session.DataFileChange(); }); };

  connect(m_new, &QPushButton::clicked, this,
          [this] { RunCommand([this] { HighlightRecord(m_contactEditor->SpeedButton1Click()); }); });
  connect(m_edit, &QPushButton::clicked, this, [this] {
    RunCommand([this] { HighlightRecord(m_contactEditor->SpeedButton5Click(HighlightedNode())); });
  });
  connect(m_delete, &QPushButton::clicked, this,
          [this] { RunCommand([this] { m_contactEditor->SpeedButton10Click(HighlightedNode()); }); });
  connect(m_import, &QPushButton::clicked, this, [this] { m_importWindow->exec(); });
  // Enabled only once their handlers are connected.
  for (QPushButton* button : {m_new, m_edit, m_delete, m_import}) button->setEnabled(true);
}

int TTargetPage::HighlightedNode() const { return m_model->NodeOf(m_tree->currentIndex()); }

void TTargetPage::HighlightRecord(int recordID) {
  // A negative RecordID highlights nothing.
  if (recordID < 0) return;
  const TMediaTree& tree = m_session.Tree();
  // Linear scan that stops at the first record node whose data equals the RecordID.
  for (int node = 0; node < tree.Count(); ++node) {
    if (tree.IsRecord(node) && tree.Node(node).data == recordID) {
      const QModelIndex index = m_model->IndexOf(node);
      // Changing the current index emits currentChanged, so MediaListClick then fills the details
      // pane for this record.
      m_tree->setCurrentIndex(index);
      m_tree->scrollTo(index);
      return;
    }
  }
}
