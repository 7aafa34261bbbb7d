var S: String = 'init'; const K = 3;
procedure Data(Sender: TfrxComponent);
begin
  S := <DS."Field"> + DS."Other" + <DS."数量"> + <Variable> + Report.Variables['X'];
  Report.Variables.Variables['Y'] := <Page#> * K + Page# + Line#;
end;
begin
  { braces } (* and stars *) // and slashes
  S := S + #13#10 + 'it''s' + #$41;
end.
