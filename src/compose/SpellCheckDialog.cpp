// The "Spell Checking" dialog: a thin view over TSpellCheckSession. Decide() runs a local event
// loop until a button gives the decision, so the session's walk reads like a plain loop.
#include "compose/SpellCheckDialog.h"

#include "base/ProgramFolder.h"
#include "base/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Sentences are shown whole up to this length, else a window around the word.
constexpr int kShownContext = 120;

// Each side of the word is clipped to kShownContext characters with an ellipsis at the cut, e.g.
// 300 characters before the word leave the last 120; the three parts are escaped separately, so
// only the word carries markup.
QString SentenceHtml(const TMisspelling& word) {
  QString before = word.Sentence.left(word.WordInSentence);
  QString after = word.Sentence.mid(word.WordInSentence + word.Word.size());
  if (before.size() > kShownContext) before = QStringLiteral("\u2026") + before.right(kShownContext);
  if (after.size() > kShownContext) after = after.left(kShownContext) + QStringLiteral("\u2026");
  return before.toHtmlEscaped() + QLatin1String("<b><font color=\"#c00000\">") +
         word.Word.toHtmlEscaped() + QLatin1String("</font></b>") + after.toHtmlEscaped();
}

}  // namespace

TSpellCheckDialog::TSpellCheckDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SpellCheckDialog"));
  setWindowTitle(QStringLiteral("Spell Checking"));
  setModal(true);

  edSentence = new QTextEdit(this);
  edSentence->setObjectName(QStringLiteral("edSentence"));
  edSentence->setReadOnly(true);
  // About four text lines tall and fixed, so a long sentence does not grow the dialog.
  edSentence->setFixedHeight(edSentence->fontMetrics().lineSpacing() * 4 + 12);
  edSentence->setTabChangesFocus(true);
  edChangeTo = new QLineEdit(this);
  edChangeTo->setObjectName(QStringLiteral("edChangeTo"));
  lbSuggestions = new QListWidget(this);
  lbSuggestions->setObjectName(QStringLiteral("lbSuggestions"));
  cbDictionary = new QComboBox(this);
  cbDictionary->setObjectName(QStringLiteral("cbDictionary"));
  lbDictionaryError = new QLabel(this);
  lbDictionaryError->setObjectName(QStringLiteral("lbDictionaryError"));
  lbDictionaryError->setWordWrap(true);
  // Shown only by DictionaryChosen after a failed switch; Decide hides it again for each word.
  lbDictionaryError->hide();

  auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    // No button becomes the Enter button by taking focus; Enter stays with Change, set as default
    // below.
    b->setAutoDefault(false);
    return b;
  };
  btIgnore = button("btIgnore", QStringLiteral("&Ignore"));
  btIgnoreAll = button("btIgnoreAll", QStringLiteral("I&gnore All"));
  btAddToDictionary = button("btAddToDictionary", QStringLiteral("&Add to dictionary"));
  btChange = button("btChange", QStringLiteral("&Change"));
  btChangeAll = button("btChangeAll", QStringLiteral("Change A&ll"));
  btClose = button("btClose", QStringLiteral("Close"));
  btChange->setDefault(true);

  auto* notInDictionary = new QLabel(QStringLiteral("&Not in dictionary:"), this);
  notInDictionary->setBuddy(edSentence);
  auto* changeTo = new QLabel(QStringLiteral("C&hange to:"), this);
  changeTo->setBuddy(edChangeTo);
  auto* suggestions = new QLabel(QStringLiteral("&Suggestions:"), this);
  suggestions->setBuddy(lbSuggestions);
  auto* dictionary = new QLabel(QStringLiteral("&Dictionary:"), this);
  dictionary->setBuddy(cbDictionary);

  auto* grid = new QGridLayout(this);
  grid->addWidget(notInDictionary, 0, 0, 1, 2);
  grid->addWidget(edSentence, 1, 0);
  auto* ignoreColumn = new QVBoxLayout;
  ignoreColumn->addWidget(btIgnore);
  ignoreColumn->addWidget(btIgnoreAll);
  ignoreColumn->addWidget(btAddToDictionary);
  ignoreColumn->addStretch();
  grid->addLayout(ignoreColumn, 1, 1);
  grid->addWidget(changeTo, 2, 0, 1, 2);
  grid->addWidget(edChangeTo, 3, 0);
  grid->addWidget(suggestions, 4, 0, 1, 2);
  grid->addWidget(lbSuggestions, 5, 0);
  auto* changeColumn = new QVBoxLayout;
  changeColumn->addWidget(btChange);
  changeColumn->addWidget(btChangeAll);
  changeColumn->addStretch();
  grid->addLayout(changeColumn, 5, 1);
  grid->addWidget(dictionary, 6, 0, 1, 2);
  grid->addWidget(cbDictionary, 7, 0);
  grid->addWidget(btClose, 7, 1);
  grid->addWidget(lbDictionaryError, 8, 0, 1, 2);

  // Tab follows the work: sentence, change field, suggestions, then the Change buttons before the
  // Ignore ones, unlike the grid.
  setTabOrder(edSentence, edChangeTo);
  setTabOrder(edChangeTo, lbSuggestions);
  setTabOrder(lbSuggestions, btChange);
  setTabOrder(btChange, btChangeAll);
  setTabOrder(btChangeAll, btIgnore);
  setTabOrder(btIgnore, btIgnoreAll);
  setTabOrder(btIgnoreAll, btAddToDictionary);
  setTabOrder(btAddToDictionary, cbDictionary);
  setTabOrder(cbDictionary, btClose);

  // Each button only records its action through Decided, which also ends the loop Decide waits in.
  connect(btIgnore, &QPushButton::clicked, this, [this] { Decided(TSpellAction::Ignore); });
  connect(btIgnoreAll, &QPushButton::clicked, this, [this] { Decided(TSpellAction::IgnoreAll); });
  connect(btAddToDictionary, &QPushButton::clicked, this,
          [this] { Decided(TSpellAction::AddToDictionary); });
  connect(btChange, &QPushButton::clicked, this, [this] { Decided(TSpellAction::Change); });
  connect(btChangeAll, &QPushButton::clicked, this, [this] { Decided(TSpellAction::ChangeAll); });
  connect(btClose, &QPushButton::clicked, this, [this] { Decided(TSpellAction::Close); });
  connect(lbSuggestions, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    // m_filling keeps ShowWord's list refill from writing into the change field, and the disabled
    // placeholder is never copied.
    if (!m_filling && lbSuggestions->currentItem() &&
        (lbSuggestions->currentItem()->flags() & Qt::ItemIsEnabled))
      edChangeTo->setText(text);
  });
  // A double click takes the suggestion and decides Change in one step.
  connect(lbSuggestions, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (!(item->flags() & Qt::ItemIsEnabled)) return;
    edChangeTo->setText(item->text());
    Decided(TSpellAction::Change);
  });
  connect(edChangeTo, &QLineEdit::textChanged, this, [this](const QString& text) {
    // With an empty field neither Change button can be clicked.
    const bool any = !text.isEmpty();
    btChange->setEnabled(any);
    btChangeAll->setEnabled(any);
  });
  // Changes made by FillDictionaries itself are ignored there through m_filling.
  connect(cbDictionary, &QComboBox::currentIndexChanged, this, &TSpellCheckDialog::DictionaryChosen);
}

void TSpellCheckDialog::FillDictionaries(TSpellChecker& checker) {
  // Held for the whole refill: clearing and adding items emits currentIndexChanged, and
  // DictionaryChosen must not take that for a user's choice.
  m_filling = true;
  cbDictionary->clear();
  const QList<TDictionaryInfo> dictionaries = TSpellChecker::Dictionaries(ProgramFolder());
  bool current = false;
  for (const TDictionaryInfo& d : dictionaries) {
    // Each item's data holds AffPath and DicPath as a two-item list, which DictionaryChosen reads
    // back.
    cbDictionary->addItem(d.Name, QStringList{d.AffPath, d.DicPath});
    current = current || d == checker.Dictionary();
  }
  if (!current) {  // a dictionary from elsewhere (tests): shown all the same
    const TDictionaryInfo& d = checker.Dictionary();
    cbDictionary->addItem(d.Name, QStringList{d.AffPath, d.DicPath});
  }
  // The current item is picked by its two paths, not its name; with duplicates the last match
  // wins.
  for (int i = 0; i < cbDictionary->count(); ++i)
    if (cbDictionary->itemData(i).toStringList() ==
        QStringList{checker.Dictionary().AffPath, checker.Dictionary().DicPath})
      cbDictionary->setCurrentIndex(i);
  m_filling = false;
}

void TSpellCheckDialog::ShowWord(const TMisspelling& word) {
  m_filling = true;
  edSentence->setHtml(SentenceHtml(word));
  lbSuggestions->clear();
  for (const QString& s : word.Suggestions) lbSuggestions->addItem(s);
  if (word.Suggestions.isEmpty()) {
    auto* none = new QListWidgetItem(QStringLiteral("(no suggestions)"), lbSuggestions);
    // Without flags the placeholder cannot be selected, and the enabled checks in the list
    // handlers pass it over.
    none->setFlags(Qt::NoItemFlags);
  } else {
    lbSuggestions->setCurrentRow(0);
  }
  m_filling = false;
  edChangeTo->setText(word.Suggestions.isEmpty() ? QString() : word.Suggestions.front());
  // Set here as well, so the buttons match the new text whether or not textChanged fired.
  const bool any = !edChangeTo->text().isEmpty();
  btChange->setEnabled(any);
  btChangeAll->setEnabled(any);
}

TSpellDecision TSpellCheckDialog::Decide(const TMisspelling& word, TSpellChecker& checker) {
  // The list is rebuilt only for another checker or an empty box, so a choice made in the box
  // survives from word to word.
  if (m_checker != &checker || cbDictionary->count() == 0) {
    m_checker = &checker;
    FillDictionaries(checker);
  }
  ShowWord(word);
  lbDictionaryError->hide();
  // Cleared so that a decision from an earlier word is never returned again.
  m_decision.reset();
  // Brought to the front; focus then goes to the suggestions, or to the empty change field when
  // there are none.
  if (!isVisible()) show();
  raise();
  activateWindow();
  (word.Suggestions.isEmpty() ? static_cast<QWidget*>(edChangeTo) : lbSuggestions)->setFocus();
  QPointer<TSpellCheckDialog> self(this);
  QEventLoop loop;
  // Deleting the dialog, for instance with its parent window, also ends the wait.
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  m_loop = &loop;
  loop.exec(QEventLoop::DialogExec);
  // After destruction no member may be touched, so the guard returns Close at once.
  if (!self) return {TSpellAction::Close, QString()};
  // Cleared so that a click after the wait records a decision but quits no finished loop.
  m_loop = nullptr;
  return m_decision.value_or(TSpellDecision{TSpellAction::Close, QString()});
}

void TSpellCheckDialog::Decided(TSpellAction action) {
  // The change field's text travels with every action; outside Decide only the decision is stored.
  m_decision = TSpellDecision{action, edChangeTo->text()};
  if (m_loop) m_loop->quit();
}

void TSpellCheckDialog::DictionaryChosen(int index) {
  // Ignores refills, calls before the first Decide, and the -1 index of a cleared box.
  if (m_filling || !m_checker || index < 0) return;
  const QStringList files = cbDictionary->itemData(index).toStringList();
  if (files.size() != 2) return;
  const TDictionaryInfo chosen{cbDictionary->itemText(index), files[0], files[1]};
  try {
    m_checker->SetDictionary(chosen);
    RememberDictionary(chosen.Name);
    // Ends the current wait with Recheck, as a button would.
    Decided(TSpellAction::Recheck);
  } catch (const std::exception& e) {
    lbDictionaryError->setText(QString::fromStdString(e.what()));
    lbDictionaryError->show();
    // The refill, under m_filling, selects checker.Dictionary() again without triggering another
    // switch.
    FillDictionaries(*m_checker);
  }
}

void TSpellCheckDialog::reject() {
  // Escape and other rejections record Close before the dialog hides.
  Decided(TSpellAction::Close);
  QDialog::reject();
}

void TSpellCheckDialog::Finished(bool completed) {
  (void)completed;
  // Hides at the end of the walk, completed or not; SpellCheckEditor shows the completion message
  // itself.
  hide();
}

bool SpellCheckEditor(QTextEdit& editor, TSpellChecker* checker) noexcept {
  // Every exception ends here in false, which keeps the noexcept promise.
  try {
    std::unique_ptr<TSpellChecker> own;
    if (!checker) {
      // Without a given checker one is opened and owned for this run; if none opens, the result is
      // false.
      own = OpenSpellChecker();
      if (!own) return false;
      checker = own.get();
    }
    QPointer<QTextEdit> view(&editor);
    // Through a QPointer, so a selection request after the editor is gone does nothing.
    auto select = [view](const TMisspelling& word) {
      if (!view) return;
      QTextCursor cursor(view->document());
      cursor.setPosition(word.Start);
      // Selects from Start over the word's length in document positions, then scrolls it into
      // view.
      cursor.setPosition(word.Start + static_cast<int>(word.Word.size()), QTextCursor::KeepAnchor);
      view->setTextCursor(cursor);
      view->ensureCursorVisible();
    };
    TSpellRunResult result;
    // An installed decider takes the place of the dialog.
    if (TSpellDecider* decider = InstalledSpellDecider()) {
      result = RunSpellCheck(*editor.document(), *checker, *decider, select);
    } else {
      // The dialog belongs to the editor's window, which may close while the dialog waits.
      class TDialogDecider : public TSpellDecider {
      public:
        // The dialog is a child of the editor's window and dies with it; the QPointer then reads
        // null, Decide returns Close and the destructor deletes nothing.
        explicit TDialogDecider(QWidget* parent) : m_dialog(new TSpellCheckDialog(parent)) {}
        ~TDialogDecider() override { delete m_dialog.data(); }
        TSpellDecision Decide(const TMisspelling& word, TSpellChecker& c) override {
          return m_dialog ? m_dialog->Decide(word, c) : TSpellDecision{TSpellAction::Close, {}};
        }
        void Finished(bool completed) override {
          if (m_dialog) m_dialog->Finished(completed);
        }

      private:
        QPointer<TSpellCheckDialog> m_dialog;
      } dialog(editor.window());
      result = RunSpellCheck(*editor.document(), *checker, dialog, select);
    }
    // The message appears only when the walk completed and the editor still exists; a run that
    // ends early still returns true.
    if (result.Completed && view) Prompt().Message(QStringLiteral("The spelling check is complete."));
    return true;
  } catch (...) {
    return false;
  }
}
