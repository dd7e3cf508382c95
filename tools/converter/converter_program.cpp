#include "tools/converter/converter_program.h"

#include <cstdint>
#include <vector>

#include "tools/converter/block_layout.h"
#include "tools/converter/block_writer.h"
#include "tools/converter/config_parser.h"

namespace pelo7::converter {

int convert_config(const std::string& input_path, const std::string& output_path,
                   std::size_t splash_bytes) {
    ParseRecord record = init_parse_record();
    std::vector<std::uint8_t> block(block_size_for(splash_bytes));
    init_block(block, record);
    int status = parse_config_file(input_path, record);
    finish_block(block);
    // Failed single lines do not change the status; only an unreadable input
    // file keeps the image untouched.
    if (status == 0) status = write_block(output_path, block);
    return status;
}

}  // namespace pelo7::converter
