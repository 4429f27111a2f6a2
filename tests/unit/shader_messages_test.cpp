// The shader messages: stage words, exact texts, whole logs.
#include <gtest/gtest.h>

#include "flush_counter.h"
#include "shader_messages.h"

namespace {

TEST(ShaderMessages, NameTheStageOfTheShaderInQuestion)
{
    struct Case {
        ShaderStage stage;
        const char* unreadable;
        const char* compile;
    };
    // Compared byte for byte, so a change to a message's wording or spelling has to be made here
    // too.
    const Case cases[] = {
        {ShaderStage::Vertex, "ERROR::SHADER::VERTEX::FILE_NOT_SUCCESFULLY_READ\n",
         "ERROR::SHADER::VERTEX::COMPILATION_FAILED\nlog text\n"},
        {ShaderStage::Fragment, "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ\n",
         "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\nlog text\n"},
    };
    for (const auto& c : cases) {
        FlushCounter buffer;
        std::ostream out(&buffer);
        reportUnreadableFile(out, c.stage);
        EXPECT_EQ(buffer.str(), c.unreadable);
        EXPECT_EQ(buffer.flushes, 1);

        // A fresh buffer, so the text and the flush count are those of the compile message alone.
        FlushCounter compileBuffer;
        std::ostream compileOut(&compileBuffer);
        // The log goes in without a newline and the expected text ends in one, which the report
        // adds.
        reportCompileFailure(compileOut, c.stage, "log text");
        EXPECT_EQ(compileBuffer.str(), c.compile);
        EXPECT_EQ(compileBuffer.flushes, 1);
    }
}

TEST(ShaderMessages, CarryTheWholeLog)
{
    // Long enough that a report cutting the log at, say, 1024 characters would fail.
    const std::string log(5000, 'x');
    FlushCounter buffer;
    std::ostream out(&buffer);
    reportLinkFailure(out, log + "\n");
    // The log's own newline is kept and the report's follows it, hence two at the end.
    EXPECT_EQ(buffer.str(), "ERROR::SHADER::PROGRAM::LINKING_FAILED\n" + log + "\n\n");
    EXPECT_EQ(buffer.flushes, 1);
}

}  // namespace
