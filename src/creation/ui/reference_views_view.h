#pragma once
// What the reference dialogs bind to: the AI reference views dialog's content, the product facts
// field, and the desktop's file chooser of both photo sheets (the App's own photo dialog).

#include "creation/reference_views.h"
#include "creation/ui/photo_file_browser.h"
#include "views/photo_file_chooser.h"
#include "views/ui/dialog_question.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QWindow;

namespace korvel {

class ReferenceViewsDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the step that shows the dialog")
  Q_PROPERTY(QString state READ state CONSTANT)
  Q_PROPERTY(bool noBackView READ noBackView CONSTANT)
  Q_PROPERTY(QString warning READ warning CONSTANT)
  Q_PROPERTY(QString error READ error CONSTANT)
  Q_PROPERTY(QVariantList rows READ rows CONSTANT)
  Q_PROPERTY(bool useMain READ useMain CONSTANT)
  Q_PROPERTY(QString mainLabel READ mainLabel CONSTANT)
  Q_PROPERTY(QString photoScope READ photoScope CONSTANT)

 public:
  ReferenceViewsDialogModel(const ReferenceViewsInputs& inputs, QString photoScope, QObject* parent = nullptr)
      : QObject(parent), content_(referenceViewsContent(inputs)), photoScope_(std::move(photoScope)) {}
  QString state() const { return content_.state; }
  bool noBackView() const { return content_.noBackView; }
  QString warning() const { return content_.warning; }
  QString error() const { return content_.error; }
  QVariantList rows() const;
  bool useMain() const { return content_.useMain; }
  QString mainLabel() const { return content_.mainLabel; }
  QString photoScope() const { return photoScope_; }

 private:
  ReferenceViewsContent content_;
  QString photoScope_;
};

// The facts field: at most 2,000 characters, with its counter.
class ProductFactsForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the step that shows the dialog")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)

 public:
  explicit ProductFactsForm(QString text, QObject* parent = nullptr) : QObject(parent), text_(limitProductFacts(text)) {}
  QString text() const { return text_; }
  // Text past the limit is cut; the field then shows what was kept.
  void setText(const QString& text);
  QString counter() const;

 Q_SIGNALS:
  void changed();

 private:
  QString text_;
};

// The desktop's chooser: the App's photo dialog over the window, several photos of the group's
// types picked in order, opening in the folder of the last pick (while the App runs), else in the
// user's Pictures folder; a file is read in a worker.
class PhotoFileDialogChooser final : public QObject, public PhotoFileChooser {
  Q_OBJECT
 public:
  PhotoFileDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent = nullptr);
  ~PhotoFileDialogChooser() override;

  Task<QStringList> chooseFiles(FileTypeGroup group) override;
  Task<QByteArray> readFile(QString file, qint64 limit) override;

  // The open dialog, or null; what it shows.
  QObject* dialog() const { return question_.dialog(); }
  PhotoFileBrowser* browser() const { return browser_; }
  // The folder the next question opens in.
  QString startFolder() const;

  // Called by the dialog.
  Q_INVOKABLE void chosen();
  Q_INVOKABLE void cancelled();
  Q_INVOKABLE bool asking() const { return question_.open(); }

 private:
  DialogQuestion<QStringList> question_;
  QString lastFolder_;
  QPointer<PhotoFileBrowser> browser_;
};

}  // namespace korvel
