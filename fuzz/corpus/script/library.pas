var R: Variant; D: TDateTime;
begin
  D := StrToDate('2024-02-28');
  R := FormatDateTime('yyyy-mm-dd', IncDay(D, 2)) + Format('%d-%s', [7, 'x'])
     + FormatFloat('#,##0.00', 1234.5) + Copy('abcdef', 2, 3) + UpperCase('q')
     + IIF(Pos('c', 'abc') > 0, 'yes', 'no') + MoneyToCNCapital(12.5) + DigitToCN('5')
     + StringWrap('abcdef', '|') + BAHTTEXT(21) + CYearOf(D) + IntToStr(Max(3, 4) - Min(1, 2));
end.
