// A page host for tests: the sheet's document and connection, boxes recorded, questions answered from queues.
#pragma once

#include "VrDev/Ostrel/operations/OperationsModel.h"

#include <gtest/gtest.h>

#include <deque>

namespace opstest {

// Each question is answered from a queue the test fills beforehand. A question asked while its
// queue is empty fails the test and gets the refusing answer (Cancel, No or no name), so an
// unplanned question never goes on as if accepted.
struct RecordingHost : ostrel::OperationsHost {
    CDeviceAdapterFile* document = nullptr;
    IVrConnection* connection = nullptr;
    HRESULT saveFailure = S_OK;        // a failure SaveFile returns instead of saving
    std::vector<std::u16string> boxes; // "Error: text", "Warning: text", "Unparsed: text | response"
    std::deque<ostrel::SaveAnswer> saveAnswers;
    std::deque<std::optional<std::u16string>> names;
    std::deque<bool> confirmations;        // the answers of the next Yes/No questions
    std::vector<std::u16string> questions; // the Yes/No questions asked
    int saveQuestions = 0;

    CDeviceAdapterFile* Document() override { return document; }
    // Records the same error box the page shows without a connection, so a test sees both the
    // refusal and its message.
    bool CanUseDevice() override {
        if (connection == nullptr) {
            boxes.push_back(u"Error: Device Connection is not specifed!");
        }
        return connection != nullptr;
    }
    IVrConnection* Connection() override { return connection; }
    HRESULT SaveFile() override {
        if (FAILED(saveFailure)) {
            return saveFailure;
        }
        // A failed Save comes back as it is. Only after a successful save is the document
        // released, and the release's own result is returned.
        HRESULT hr = document->Save();
        return SUCCEEDED(hr) ? document->ReleaseDocument() : hr;
    }
    void ShowError(std::u16string_view text) override { boxes.push_back(u"Error: " + std::u16string(text)); }
    void ShowWarning(std::u16string_view text) override {
        boxes.push_back(u"Warning: " + std::u16string(text));
    }
    ostrel::SaveAnswer AskSave(std::u16string_view) override {
        ++saveQuestions;
        if (saveAnswers.empty()) {
            ADD_FAILURE() << "an unexpected question to save";
            return ostrel::SaveAnswer::Cancel;
        }
        ostrel::SaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    bool Confirm(std::u16string_view text) override {
        // The text is recorded before the queue is checked, so an unexpected question still shows
        // in questions with its wording for the test to compare.
        questions.emplace_back(text);
        if (confirmations.empty()) {
            ADD_FAILURE() << "an unexpected Yes/No question";
            return false;
        }
        const bool answer = confirmations.front();
        confirmations.pop_front();
        return answer;
    }
    std::optional<std::u16string> AskNewName(std::u16string_view, std::u16string_view,
                                             ostrel::NameQuestion) override {
        if (names.empty()) {
            ADD_FAILURE() << "an unexpected question for a name";
            return std::nullopt;
        }
        // The queue holds optionals, so a test can queue std::nullopt to answer as if the engineer
        // cancelled the name dialog.
        std::optional<std::u16string> name = names.front();
        names.pop_front();
        return name;
    }
    void ShowUnparsedResponse(std::u16string_view text, std::u16string_view response) override {
        // Text and response are joined with " | " into one entry, so a test checks both with a
        // single string.
        boxes.push_back(u"Unparsed: " + std::u16string(text) + u" | " + std::u16string(response));
    }
};

} // namespace opstest
