// The PowerShell completion script.
#include "cmdtree/completion.h"

namespace cmdtree {
namespace {

// For Windows PowerShell 5.1 and PowerShell 7. PowerShell inserts no space after a completion by
// itself, so the no-space bit needs nothing here.
constexpr std::string_view kScript = R"script(# powershell completion for @NAME@
#
# Every TAB runs "@NAME@ @REQUEST@" followed by the words typed so far. The program
# answers with one candidate per line and a last line ":<directive>". Load it with:
#
#     @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@NAME@', '@NAME@.exe' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = $CommandAst.CommandElements
    $program = '@NAME@'
    if ($elements[0] -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
        $program = $elements[0].Value
    }

    # The words before the cursor, the program's name left out, then the word being completed.
    $arguments = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $arguments += $element.Value
        } else {
            $arguments += $element.Extent.Text
        }
    }
    $current = "$WordToComplete"
    if ($current -match '^([''"])(.*?)\1?$') { $current = $Matches[2] }
    $arguments += $current

    # Until PowerShell 7.3 an empty argument is dropped on its way to a program; quotes keep it.
    $passing = Get-Variable -Name PSNativeCommandArgumentPassing -ValueOnly -ErrorAction Ignore
    if ($null -eq $passing -or $passing -eq 'Legacy') {
        $arguments = @($arguments | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }

    # A failed or garbled answer offers nothing. The preference is the completer's own, so a
    # user's 'Stop' cannot turn the program's standard error into a failure.
    $ErrorActionPreference = 'SilentlyContinue'
    try {
        $out = @(& $program @REQUEST@ @arguments 2>$null)
    } catch {
        return
    }
    if ($LASTEXITCODE -ne 0 -or $out.Count -eq 0) { return }
    if ($out[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    $lines = @()
    if ($out.Count -gt 1) { $lines = @($out[0..($out.Count - 2)] | Where-Object { $_ -ne '' }) }
    if ($directive -band 1) { return }

    $quote = {
        param($text)
        if ($text -notmatch '[\s''"`$(){}\[\];,|&<>@#]') { return $text }
        return "'" + ($text -replace "'", "''") + "'"
    }

    if ($directive -band 24) {
        # Directories, and with bit 8 the files whose extension is one of the lines. A value
        # typed as --flag=value is completed after the "=".
        $prefix = ''
        $value = $current
        if ($value -match '^(--[^=]*=)(.*)$') {
            $prefix = $Matches[1]
            $value = $Matches[2]
        }
        $folder = ''
        if ($value -match '^(.*[\\/])') { $folder = $Matches[1] }
        Get-ChildItem -Path "$value*" -Force -ErrorAction Ignore | ForEach-Object {
            if ($_.PSIsContainer) {
                $text = $prefix + $folder + $_.Name + [System.IO.Path]::DirectorySeparatorChar
                [System.Management.Automation.CompletionResult]::new((& $quote $text), $_.Name,
                    'ProviderContainer', $text)
            } elseif (($directive -band 8) -and $lines -ccontains $_.Extension.TrimStart('.')) {
                $text = $prefix + $folder + $_.Name
                [System.Management.Automation.CompletionResult]::new((& $quote $text), $_.Name,
                    'ProviderItem', $text)
            }
        }
        return
    }

    foreach ($line in $lines) {
        $name, $description = $line -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new((& $quote $name), $name,
            'ParameterValue', $description)
    }
}
)script";

}  // namespace

// Only the name and the request are filled in: the completer is an unnamed script block, so this
// template has no "@ID@". Other uses of "@", such as @arguments and @(...), are PowerShell syntax
// that FillTemplate must leave alone. With `descriptions` false the lines hold no tab, and the
// candidate's name serves as its tooltip, because CompletionResult refuses an empty one. The loop
// over the elements stops at the one that reaches the cursor: in "app group l" with the cursor at
// 11, "group" ends at 9 and is passed, while "l" comes from $WordToComplete and would otherwise be
// sent twice.
std::string PowerShellScript(std::string_view root_name, bool descriptions) {
  // The @(...) around the call keeps a one-line answer an array; as a plain string ":4", $out[-1]
  // would be the character "4" and fail the match. The Count test matters too, since with one line
  // the range 0..-1 would select the directive line as a candidate. $Matches must be read before
  // another match overwrites it. The mask 24 joins bits 8 and 16: directories come with either,
  // files only with 8, their extensions compared with case. Get-ChildItem yields bare names, so
  // for "--config=dir/x" a file x1.yaml is rebuilt as --config=dir/x1.yaml. Quoting turns it's
  // into 'it''s'.
  return FillTemplate(kScript, root_name, descriptions);
}

}  // namespace cmdtree
