#pragma once
// The system's file dialog for opening or saving a file (zenity, else
// kdialog, on Linux). Use `run`: it returns at once and the callback (or the
// delegate's notify with kSelectEndMessage) comes later from the host's run
// loop, so the host keeps running while the dialog is up. `runModal` waits
// for the dialog and blocks the user-interface thread meanwhile.
//
// create returns null when no dialog program is installed. The chosen path
// is absolute and one line; a saved name without an extension gets the
// default extension, and when that names an existing file the user is asked
// before it is chosen (no means no file). A dialog still open when its
// editor closes is stopped without a callback.

#include "viewframework/VSTGUIBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {

class CFrame;

class CFileExtension : public CBaseObject {
public:
    // description "KVX7 preset", extension "vstpreset" (without the dot).
    CFileExtension(UTF8StringPtr description, UTF8StringPtr extension, UTF8StringPtr mimeType = nullptr,
                   int32_t macType = 0, UTF8StringPtr uti = nullptr);

    UTF8StringPtr getDescription() const { return description.c_str(); }
    UTF8StringPtr getExtension() const { return extension.c_str(); }
    UTF8StringPtr getMimeType() const { return mimeType.c_str(); }
    UTF8StringPtr getUTI() const { return uti.c_str(); }
    int32_t getMacType() const { return macType; }
    bool operator==(const CFileExtension& other) const;

private:
    std::string description;
    std::string extension;
    std::string mimeType;
    std::string uti;
    int32_t macType;
};

class CNewFileSelector : public CBaseObject {
public:
    enum Style { kSelectFile, kSelectSaveFile, kSelectDirectory };
    using CallbackFunc = std::function<void(CNewFileSelector*)>;
    static constexpr IdStringPtr kSelectEndMessage = "CNewFileSelector Select End Message";

    // The frame the dialog belongs to (its window and run loop). Null when
    // neither zenity nor kdialog is installed.
    static CNewFileSelector* create(CFrame* parent = nullptr, Style style = kSelectFile);

    // Starts the dialog and returns; false when it cannot start (no run loop
    // serves the frame, the program failed). The callback gets the selector
    // once the dialog closed, with no file selected after a cancel.
    bool run(CallbackFunc&& callback);
    bool run(CBaseObject* delegate);
    // Closes a running dialog; no callback follows.
    void cancel();
    // Waits for the dialog; true when a file was chosen.
    bool runModal();
    bool isRunning() const { return running; }
    // After a run without a file: true when the dialog did not end by the
    // user's choice or cancel (the program refused its arguments, crashed,
    // could not reach the display, or gave no usable answer).
    bool hasFailed() const { return dialogFailed; }

    void setTitle(const std::string& title);
    void setInitialDirectory(const std::string& path);
    void setDefaultSaveName(const std::string& name);
    void setDefaultExtension(const CFileExtension& extension);
    void addFileExtension(const CFileExtension& extension);

    uint32_t getNumSelectedFiles() const { return static_cast<uint32_t>(result.size()); }
    // Valid while the selector lives; null for an index out of range.
    UTF8StringPtr getSelectedFile(uint32_t index) const;

    Style getStyle() const { return style; }
    CFrame* getFrame() const { return frame; }
    const std::string& getTitle() const { return title; }
    const std::string& getInitialDirectory() const { return initialDirectory; }
    const std::string& getDefaultSaveName() const { return defaultSaveName; }
    const CFileExtension* getDefaultExtension() const { return defaultExtension.get(); }
    const std::vector<CFileExtension>& getFileExtensions() const { return extensions; }

    // Tests substitute their own selectors: while a factory is set, create
    // returns what it makes (it may return null for "no dialog program").
    using Factory = std::function<CNewFileSelector*(CFrame* parent, Style style)>;
    static void setFactory(Factory factory);

protected:
    CNewFileSelector(CFrame* parent, Style style);
    ~CNewFileSelector() override;

    // The platform's part: start the dialog for the settings above and call
    // finish later; stop a running one; or run it to the end.
    virtual bool startDialog() = 0;
    virtual void stopDialog() = 0;
    virtual bool runDialogModal(std::vector<std::string>& files) = 0;

    // Ends a run: stores the files and calls back (or notifies the delegate).
    void finish(std::vector<std::string> files, bool failed = false);
    // Ends a run without calling back (the dialog was taken away).
    void abandon();

private:
    bool begin(CallbackFunc&& callback, CBaseObject* delegate);
    void endRun();

    CFrame* frame;
    Style style;
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::unique_ptr<CFileExtension> defaultExtension;
    std::vector<CFileExtension> extensions;
    std::vector<std::string> result;
    CallbackFunc callback;
    CBaseObject* delegate = nullptr;
    bool running = false;
    bool dialogFailed = false;
};

} // namespace VSTGUI
