// The wizard's window as the tests see it: the state of every control,
// the title, the picture, the progress bar, notifications and quits, the
// program's resources, and a drive of our own behind every device.
#pragma once

#include "fake_drive.h"
#include "framework/error.h"
#include "wizard.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeWindow : public WizardWindow {
public:
    std::map<int, bool> visible{{control::picture, false}, {control::longText, true}};
    std::map<int, std::string> labels, texts;
    std::string title = "Tarvolin Voravo Vidid v1.1";
    int picture = 0;
    unsigned progressMax = 100, progress = 0;
    int notifications = 0, quits = 0;
    std::vector<std::string> events;  // every call, in order

    // The resources' bytes as the program carries them, NUL included.
    std::map<unsigned, std::string> textResources{{160, std::string("licence\r\n", 10)},
                                                  {161, std::string("instructions\r\n", 15)}};
    std::vector<std::vector<std::uint8_t>> images;
    FakeDrive drive;

    explicit FakeWindow(unsigned floppies = 7)
    {
        for (unsigned i = 0; i < floppies; ++i)
            images.push_back(makeImage(i));
    }

    void showItem(int id, bool v) override { visible[id] = v, log("show", id, v ? "1" : "0"); }
    void setItemText(int id, const char *text) override { labels[id] = text, log("label", id, text); }
    void sendItemText(int id, const char *text) override { texts[id] = text, log("text", id, text); }
    void setTitle(const char *text) override { title = text, log("title", 0, text); }
    void setPicture(int id) override { picture = id, log("picture", id); }
    void setProgressRange(unsigned maximum) override { progressMax = maximum, log("range", maximum); }
    void setProgressPos(unsigned position) override { progress = position, log("pos", position); }
    void stepProgress(int delta) override { progress += delta, log("delta", delta); }
    void notify() override { ++notifications, log("notify", 0); }
    void quit() override { ++quits, log("quit", 0); }
    ResourceBytes text(unsigned id, const char *findFailure) override
    {
        log("resource", id);
        auto found = textResources.find(id);
        if (found == textResources.end())
            throw Error(findFailure);
        return {reinterpret_cast<const std::uint8_t *>(found->second.data()), found->second.size()};
    }
    ResourceBytes image(unsigned id) override
    {
        log("resource", id);
        if (id < 200 || id - 200 >= images.size())
            return {nullptr, 0};
        return {images[id - 200].data(), images[id - 200].size()};
    }
    std::unique_ptr<FloppyDevice> openFloppy(const std::uint8_t *image) override
    {
        log("open", 0);
        return std::make_unique<FloppyDevice>(drive, image);
    }

    // What the user reads: the message line, the visible buttons' labels.
    std::string message() const { return texts.count(control::message) ? texts.at(control::message) : ""; }
    std::string button(int id) const { return visible.count(id) && visible.at(id) ? labels.at(id) : "(hidden)"; }

private:
    void log(const char *what, long id, const std::string &arg = "")
    {
        events.push_back(std::string(what) + " " + std::to_string(id) + (arg.empty() ? "" : " " + arg));
    }
};
