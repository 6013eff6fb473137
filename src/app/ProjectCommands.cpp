/*
 * Moves project data between the main window's pages and the project file in both directions.
 * Reading goes through ReadProjectFile, then SetControls for the contact and compose pages, then
 * LoadDataFileOf to select and load the data file; the start-up path also restores the pending
 * recipients. Writing builds the data with DataFromControls, merges in the saved selections read
 * back from the file on disk, and calls WriteProjectFile. Text fields cross as Latin-1 bytes and
 * the release date as a day number. RememberWorkFile records the path in the settings when a
 * project is opened, saved under a new name, or left for a new one.
 */
#include "app/ProjectCommands.h"

#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <cmath>

#include "app/ContactPage.h"
#include "app/LoadingOverlay.h"
#include "app/MainWindow.h"
#include "base/BusyScope.h"
#include "base/ProgramFolder.h"
#include "base/Prompt.h"
#include "base/SettingsAccess.h"
#include "compose/ComposePage.h"
#include "storage/project/ProjectFile.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

// Text fields are kept in the file as Latin-1 bytes; Text reverses Bytes for text made only of
// Latin-1 characters.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
QString Text(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

// A path as the file system takes it (and as refusals quote it).
std::string FileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Splits the selection text into the lines the project file stores for one data file.
std::vector<std::string> Lines(const QByteArray& text) {
  return SplitLines(std::string(text.constData(), std::size_t(text.size())));
}

// Date numbers count days since 1899-12-30, the time of day as the fraction; a negative number
// counts its days backwards and still takes its fraction forwards, so the day is the number
// without its fraction.
const QDate kDateZero(1899, 12, 30);
constexpr double kLastDateNumber = 2958465;  // 9999-12-31

// Whole days only, so the time of day written is zero. Example: 1900-01-01 gives 2.
double DateNumber(const QDate& date) { return double(kDateZero.daysTo(date)); }

// A non-finite or out-of-range number gives an invalid QDate, which OpenProjectFile refuses.
// Example: 2.75 and -1.25 truncate to 2 and -1, giving 1900-01-01 and 1899-12-29.
QDate DateOf(double number) {
  if (!std::isfinite(number) || std::fabs(number) > kLastDateNumber) return {};
  return kDateZero.addDays(qint64(std::trunc(number)));
}

}  // namespace

TProjectCommands::TProjectCommands(TMainForm& form) : QObject(&form), m_form(form) {}

QString TProjectCommands::WithDefaultExtension(const QString& fileName) {
  // An empty name stays empty, so a cancelled dialog is still seen as cancelled. Example: "report"
  // becomes "report.pbp", while "report.txt" and "my.project" already have a suffix and are
  // returned unchanged.
  if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
  return fileName + QLatin1Char('.') + QLatin1String(DefaultExtension);
}

void TProjectCommands::RememberWorkFile(const QString& path) {
  // The name is written only while the access reports the settings open; otherwise nothing is
  // remembered.
  TSettingsAccess access(m_form.Settings());
  if (access.IsOpen())
    m_form.Settings().WriteString(QStringLiteral("Preferences"), QStringLiteral("WorkFileName"), path);
}

// --- reading ----------------------------------------------------------------------------------

void TProjectCommands::SetControls(const TProjectData& d, bool withDate) {
  // The message passes to the editor as the RTF bytes stored in the file, without a Latin-1
  // conversion.
  TContactPage& contact = *m_form.ContactPage();
  contact.SetPlacementChoices(d.contactTop, d.contactBottom, d.contactDontInsert);
  contact.SetContactBlock({Text(d.contact), Text(d.company), Text(d.address1), Text(d.address2),
                           Text(d.city), Text(d.state), Text(d.zip), Text(d.country),
                           Text(d.email), Text(d.webSite), Text(d.phone), Text(d.fax)});
  TComposePage& compose = *m_form.ComposePage();
  compose.SetFormatChoices(d.htmlFormat, d.textFormat);
  compose.SetReleaseChoices(d.releaseImmediate, d.specificDate, d.noReleaseDate);
  compose.Subject()->setText(Text(d.subject));
  if (withDate) compose.ReleaseDate()->setDate(DateOf(d.releaseDate));
  compose.HeadLine()->setText(Text(d.headline));
  compose.SetMessageRtf(QByteArray::fromStdString(d.myMessage));
}

void TProjectCommands::LoadDataFileOf(const TProjectData& d) {
  TTargetSession& session = m_form.TargetSession();
  // Clearing first means a project that names no known data file leaves none selected. The loop
  // does not stop at a match, so among entries sharing a display name the last one wins;
  // DataFileChange then loads the selection.
  session.SelectIndex(-1);
  for (int i = 0; i < session.DataFiles().size(); ++i)
    if (session.DataFiles()[i].displayName == Text(d.dataFile)) session.SelectIndex(i);
  session.DataFileChange();
}

void TProjectCommands::LoadPendingRecipients(const TProjectData& d) {
  TRecipientList& pending = m_form.PendingRecipients();
  // Addresses and tree indexes are read in pairs. Reading stops at the first address without a
  // partner, or with one that is not a number, and keeps the pairs appended before it. Example:
  // addresses a, b, c with indexes "4", "x" add one recipient.
  for (std::size_t i = 0; i < d.doubleSend.size(); ++i) {
    if (i >= d.doubleSendObj.size()) return;
    bool number = false;
    const int treeIndex = Text(d.doubleSendObj[i]).trimmed().toInt(&number);
    if (!number) return;
    pending.append({Text(d.doubleSend[i]), treeIndex});
  }
  // The resume flag is raised only if the pending list holds any recipient afterwards.
  if (!pending.isEmpty()) m_form.SetResumeFlag(true);
}

void TProjectCommands::OpenProject() {
  const QString path = Prompt().OpenFileName(tr("Open Project"), DocumentFolder(), QLatin1String(FileFilter));
  if (path.isEmpty()) return;
  OpenProjectFile(path);
}

void TProjectCommands::OpenProjectFile(const QString& path) {
  // The assembled release is rebuilt however opening ends.
  const auto assemble = qScopeGuard([this] { m_form.AssemblePreview(); });
  // Set before reading; RememberWorkFile and the second SetProjectPath run only after the read and
  // the date check pass, so an exception from either leaves only this call's effect.
  m_form.SetProjectPath(path, false);
  const TProjectData data = ReadProjectFile(FileName(path));
  // Refusing here keeps an invalid date out of the release date control.
  if (!DateOf(data.releaseDate).isValid())
    throw EProjectError("The release date of the project " + FileName(path) + " is no valid date.");
  RememberWorkFile(path);
  m_form.SetProjectPath(path);
  SetControls(data, true);
  LoadDataFileOf(data);
}

void TProjectCommands::OpenStartupProject(const QString& path) {
  // Cleared first, so only LoadPendingRecipients can raise it again.
  m_form.SetResumeFlag(false);
  const auto assemble = qScopeGuard([this] { m_form.AssemblePreview(); });
  if (path.trimmed().isEmpty()) {
    m_form.TargetSession().DataFileChange();
    return;
  }
  m_form.SetProjectPath(path, false);
  TProjectData data;
  try {
    // Any standard exception from reading starts a new project instead. Unlike OpenProjectFile,
    // the release date is not checked, since it is not set at start-up.
    data = ReadProjectFile(FileName(path));
  } catch (const std::exception&) {
    NewProject();
    return;
  }
  m_form.SetProjectPath(path);
  SetControls(data, false);
  LoadPendingRecipients(data);
  LoadDataFileOf(data);
}

void TProjectCommands::NewProject() {
  // Remembered before the path is cleared at the end, so the project being left is the one the
  // next start reopens.
  RememberWorkFile(m_form.ProjectPath());
  m_form.LoadDefaultContact();
  m_form.ComposePage()->ClearRelease();
  m_form.TargetPage()->SearchText()->clear();
  m_form.ShowContact();
  // The left project is still current here, so its selection for the data file comes back.
  m_form.TargetSession().DataFileChange();
  m_form.SetProjectPath(QString());
}

// --- writing ----------------------------------------------------------------------------------

TProjectData TProjectCommands::DataFromControls() {
  TProjectData d;
  const TContactPage& contact = *m_form.ContactPage();
  d.contactTop = contact.IsTop();
  d.contactBottom = contact.IsBottom();
  d.contactDontInsert = contact.IsDontInsert();
  const TContactBlock c = contact.ContactBlock();
  d.contact = Bytes(c.Contact);
  d.company = Bytes(c.Company);
  d.address1 = Bytes(c.Address1);
  d.address2 = Bytes(c.Address2);
  d.city = Bytes(c.City);
  d.state = Bytes(c.State);
  d.zip = Bytes(c.Zip);
  d.country = Bytes(c.Country);
  d.email = Bytes(c.EMail);
  d.webSite = Bytes(c.WebSite);
  d.phone = Bytes(c.Phone);
  d.fax = Bytes(c.Fax);
  const TComposePage& compose = *m_form.ComposePage();
  d.htmlFormat = compose.HTMLFormat()->isChecked();
  d.textFormat = compose.TextFormat()->isChecked();
  d.releaseImmediate = compose.ReleaseImmediate()->isChecked();
  d.specificDate = compose.SpecificDate()->isChecked();
  d.noReleaseDate = compose.NoReleaseDate()->isChecked();
  d.releaseDate = DateNumber(compose.ReleaseDate()->date());
  d.subject = Bytes(compose.Subject()->text());
  d.headline = Bytes(compose.HeadLine()->text());
  d.myMessage = compose.MessageRtf().toStdString();
  const TTargetSession& session = m_form.TargetSession();
  d.dataFile = Bytes(session.SelectedDataFile());
  for (const TRecipient& r : m_form.PendingRecipients()) {
    d.doubleSend.push_back(Bytes(r.address));
    d.doubleSendObj.push_back(std::to_string(r.treeIndex));
  }
  return d;
}

void TProjectCommands::WriteProject() {
  const QString path = m_form.ProjectPath();
  // Read before the file is overwritten, so the selections of data files that are not loaded
  // survive the save.
  const TSavedSelections onDisk = ReadSavedSelections(FileName(path));
  TBusyScope busy(m_form.Overlay(), tr("Saving Project Info..."));
  m_form.SetProjectPath(path);
  TProjectData data = DataFromControls();
  data.myContacts = onDisk.myContacts;
  data.usaContacts = onDisk.usaContacts;
  data.canadaContacts = onDisk.canadaContacts;
  // Only the loaded data file's selection is replaced; with none loaded, all three stay.
  const TTargetSession& session = m_form.TargetSession();
  if (!session.LoadedDataFile().isEmpty()) {
    const std::vector<std::string> selection = Lines(session.SavedSelectionText());
    const QString entry = session.SelectionEntryName();
    // Any entry name other than the two checked here replaces the Canada list.
    if (entry == QLatin1String("MyContacts")) data.myContacts = selection;
    else if (entry == QLatin1String("USAContacts")) data.usaContacts = selection;
    else data.canadaContacts = selection;
  }
  WriteProjectFile(FileName(path), data);
}

void TProjectCommands::SaveProject() {
  // With a current path, Save writes in place without asking.
  if (!m_form.ProjectPath().isEmpty()) {
    WriteProject();
    return;
  }
  // A cancelled dialog gives an empty name, which WithDefaultExtension keeps empty, so nothing is
  // set or written.
  const QString path = WithDefaultExtension(
      Prompt().SaveFileName(tr("Save Project"), DocumentFolder(), QLatin1String(FileFilter)));
  if (path.isEmpty()) return;
  m_form.SetProjectPath(path, false);
  RememberWorkFile(path);
  WriteProject();
}

// Always asks, even when a project is current; cancelling leaves the current project and the
// settings untouched.
void TProjectCommands::SaveProjectAs() {
  const QString path = WithDefaultExtension(
      Prompt().SaveFileName(tr("Save As"), DocumentFolder(), QLatin1String(FileFilter)));
  if (path.isEmpty()) return;
  m_form.SetProjectPath(path);
  RememberWorkFile(path);
  WriteProject();
}
