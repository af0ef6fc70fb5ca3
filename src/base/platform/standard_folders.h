#pragma once
// The platform's standard folders. Each call makes sure the folder exists.

#include <QString>

namespace korvel {

class StandardFolders {
 public:
  virtual ~StandardFolders() = default;
  virtual QString documents() const = 0;
  virtual QString applicationSupport() const = 0;
  virtual QString temporary() const = 0;
  // Data that can be rebuilt (previews); backups leave it out.
  virtual QString cache() const = 0;
};

class SystemStandardFolders final : public StandardFolders {
 public:
  QString documents() const override;
  QString applicationSupport() const override;
  QString temporary() const override;
  QString cache() const override;
};

// All four folders under one root (tests, portable runs).
class RootedStandardFolders final : public StandardFolders {
 public:
  explicit RootedStandardFolders(QString root) : root_(std::move(root)) {}
  QString documents() const override;
  QString applicationSupport() const override;
  QString temporary() const override;
  QString cache() const override;

 private:
  QString root_;
};

}  // namespace korvel
