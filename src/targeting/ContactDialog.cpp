/*
 * Builds and runs the modal contact dialog over the record of a TMiniTable. The constructor
 * creates the media-type box and one line edit per kFields entry, in that order, so m_fields and
 * kFields share indices. LoadRecord and StoreRecord walk the two side by side and skip the e-mail
 * entry, which has no field and is reached through m_email. SpeedButton1Click checks the entries,
 * then writes the record and calls OnSave inside RunCommand, and closes with OK only when that
 * returns true. An event filter on every text control turns Enter into a move to the next control.
 */
#include "targeting/ContactDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "base/Application.h"
#include "base/EmailPattern.h"
#include "base/Prompt.h"
#include "storage/tables/MiniTable.h"

namespace {

// The text controls below "Media Type:", in the dialog's order: caption (none for the second
// address line), control name, record field (none for the e-mail, which the table keeps
// scrambled and the owner stores).
struct TFieldControl {
  const char* caption;
  const char* control;
  const char* field;
};
// The position of an entry here is the index of its control in m_fields, so inserting or
// reordering entries changes which field each control loads and stores.
const TFieldControl kFields[] = {
    {"Company:", "MCompany", "MediaName"},
    {"First Name:", "MFirstName", "FirstName"},
    {"Last Name:", "MLastName", "LastName"},
    {"Phone:", "MPhone", "Phone"},
    {"Fax:", "MFax", "Fax"},
    {"Address:", "MAddress1", "Address1"},
    {nullptr, "MAddress2", "Address2"},
    {"City:", "MCity", "City"},
    {"State/Prov:", "MState", "State"},
    {"Zip:", "MZip", "Zip"},
    {"Country:", "MCountry", "Country"},
    {"E-Mail:", "MEmail", nullptr},
    {"Web Site:", "MWebSite", "WebSite"},
};

// The table keeps single-byte text: characters beyond Latin-1 cannot be typed.
class TLatin1Validator final : public QValidator {
public:
  using QValidator::QValidator;
  // The whole text is checked, so a paste holding one character above 0xFF is refused entirely;
  // every other text is Acceptable, with no Intermediate state.
  State validate(QString& input, int&) const override {
    for (const QChar c : input)
      if (c.unicode() > 0xFF) return Invalid;
    return Acceptable;
  }
};

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A string field keeps one byte less than its size (the terminating zero).
void LimitTo(QLineEdit* edit, TMiniTable& table, const char* field) {
  if (!field || !table.Active()) return;
  // Only a string field of size above one gets a limit: a field of size 31 allows 30 characters,
  // while a missing field, another type or an inactive table leaves the control unlimited.
  if (const TField* f = table.FindField(field); f && f->DataType() == 'S' && f->Size() > 1)
    edit->setMaxLength(f->Size() - 1);
}

}  // namespace

TContactForm::TContactForm(TMiniTable& table, QWidget* parent) : QDialog(parent), m_table(table) {
  setObjectName(QStringLiteral("ContactForm"));
  setWindowTitle(tr("Contact"));
  setModal(true);
  // One validator, owned by the dialog, serves the media-type box and every line edit.
  auto* validator = new TLatin1Validator(this);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(tr("Media Contact Information"), this);
  heading->setObjectName(QStringLiteral("Heading"));
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  heading->setFont(bold);
  layout->addWidget(heading);

  auto* form = new QFormLayout;
  m_mediaType = new QComboBox(this);
  m_mediaType->setObjectName(QStringLiteral("MType"));
  m_mediaType->setEditable(true);
  m_mediaType->setInsertPolicy(QComboBox::NoInsert);
  m_mediaType->lineEdit()->setValidator(validator);
  LimitTo(m_mediaType->lineEdit(), table, "MediaType");
  // The filter goes on both the box and its line edit, so Enter is caught wherever the key press
  // arrives.
  m_mediaType->installEventFilter(this);
  m_mediaType->lineEdit()->installEventFilter(this);
  form->addRow(tr("Media Type:"), m_mediaType);

  for (const TFieldControl& f : kFields) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(f.control));
    edit->setValidator(validator);
    LimitTo(edit, table, f.field);
    edit->installEventFilter(this);
    if (f.caption) {
      form->addRow(tr(f.caption), edit);
    } else {
      form->addRow(static_cast<QWidget*>(nullptr), edit);  // under the caption above it
    }
    m_fields << edit;
    // Only the e-mail entry has no field, so m_email ends up at that control.
    if (!f.field) m_email = edit;
  }
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  m_save = new QPushButton(tr("&Save"), this);
  m_save->setObjectName(QStringLiteral("btSave"));
  m_cancel = new QPushButton(tr("&Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("btCancel"));
  // Enter in a field moves on to the next control; it presses no button.
  m_save->setAutoDefault(false);
  m_cancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);

  connect(m_save, &QPushButton::clicked, this, &TContactForm::SpeedButton1Click);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, sizeHint().height());
}

TContactForm::~TContactForm() = default;

void TContactForm::FillMediaTypes(const QStringList& mediaTypes) {
  // Clearing the items also clears the typed text, so the text is saved first and put back with no
  // item selected.
  const QString typed = m_mediaType->currentText();
  m_mediaType->clear();
  m_mediaType->addItems(mediaTypes);
  m_mediaType->setCurrentIndex(-1);
  m_mediaType->setEditText(typed);
}

void TContactForm::LoadRecord() {
  // Any selected item is dropped before the record's text is shown.
  m_mediaType->setCurrentIndex(-1);
  m_mediaType->setEditText(Latin1(m_table.FieldByName("MediaType").AsString()));
  for (int i = 0; i < m_fields.size(); ++i)
    if (const char* field = kFields[i].field)
      m_fields[i]->setText(Latin1(m_table.FieldByName(field).AsString()));
}

void TContactForm::SetEmail(const QString& address) { m_email->setText(address); }

QString TContactForm::Email() const { return m_email->text(); }

QLineEdit* TContactForm::Field(const QString& controlName) const {
  for (QLineEdit* edit : m_fields)
    if (edit->objectName() == controlName) return edit;
  return nullptr;
}

void TContactForm::StoreRecord() {
  // Texts are written untrimmed, as they stand in the controls.
  m_table.SetFieldValue("MediaType", m_mediaType->currentText().toLatin1().toStdString());
  for (int i = 0; i < m_fields.size(); ++i)
    if (const char* field = kFields[i].field)
      m_table.SetFieldValue(field, m_fields[i]->text().toLatin1().toStdString());
}

void TContactForm::SpeedButton1Click() {
  const QString email = m_email->text();
  // A blank-only entry counts as empty. The checks run e-mail, media type, company, and each
  // failure focuses its control and keeps the dialog open.
  if (email.trimmed().isEmpty()) {
    Prompt().Message(tr("Please enter EMail"));
    m_email->setFocus();
    return;
  }
  if (!ContainsEmailAddress(email)) {
    Prompt().Message(tr("Incorrect Email address"));
    m_email->setFocus();
    return;
  }
  if (m_mediaType->currentText().trimmed().isEmpty()) {
    Prompt().Message(tr("Please enter a media type!"));
    m_mediaType->setFocus();
    return;
  }
  QLineEdit* company = Field(QStringLiteral("MCompany"));
  if (company->text().trimmed().isEmpty()) {
    Prompt().Message(tr("Please enter company name!"));
    company->setFocus();
    return;
  }
  // A refusal of the table (a value it cannot hold, a failed write) leaves the record as typed
  // so that it can be corrected or cancelled.
  const bool stored = RunCommand([this] {
    StoreRecord();
    if (OnSave) OnSave();
  });
  if (stored) accept();
}

bool TContactForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true consumes the key, so neither the control nor the dialog handles Enter;
      // every other event goes on to QDialog.
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
