// A command line: the program, switches with optional values, and arguments.
#ifndef CEF_INCLUDE_CEF_COMMAND_LINE_H_
#define CEF_INCLUDE_CEF_COMMAND_LINE_H_

#include <vector>

#include "include/cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;

  // Creates a new, empty command line. Returns null when libcef does not
  // implement the API revision these headers describe.
  static CefRefPtr<CefCommandLine> CreateCommandLine();

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  // Parses a whole command line, program first, with Windows quoting rules.
  virtual void InitFromString(const CefString& command_line) = 0;
  virtual CefString GetCommandLineString() = 0;
  virtual CefString GetProgram() = 0;
  virtual bool HasSwitches() = 0;
  // Switch names are given without their leading dashes.
  virtual bool HasSwitch(const CefString& name) = 0;
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  virtual bool HasArguments() = 0;
  virtual void GetArguments(ArgumentList& arguments) = 0;
};

#endif  // CEF_INCLUDE_CEF_COMMAND_LINE_H_
